#pragma once
// A fresh machine: a folder laid out like a new Wine 8 prefix, with the folders and registry keys the
// suite reads (shell folders, environment, version, services, Run keys).
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace prefixtool {

enum class WindowsVersion { Windows95, Windows98, WindowsMe, WindowsNT4, Windows2000, WindowsXP, Windows7 };

// "95", "98", "me", "nt4", "2000", "xp", "7" (the --windows values); nullopt for anything else.
std::optional<WindowsVersion> parseWindowsVersion(std::string_view text);

struct PrefixOptions {
  WindowsVersion windows = WindowsVersion::Windows7;
  std::string userName{};  // the profile's name; empty: the host account's, as Wine names it
};

// The command-line options every command that makes a machine takes: "--windows V" and "--user NAME".
enum class PrefixOptionUse { Applied, NotAPrefixOption, BadValue };
PrefixOptionUse applyPrefixOption(std::string_view option, std::string_view value, PrefixOptions& options);

// Points WINEPREFIX (and so every platform call) at a prefix while it lives; the previous value
// comes back at the end.
class PrefixSelection {
 public:
  explicit PrefixSelection(const std::filesystem::path& prefix);
  ~PrefixSelection();
  PrefixSelection(const PrefixSelection&) = delete;
  PrefixSelection& operator=(const PrefixSelection&) = delete;

 private:
  std::optional<std::string> previous_;
};

// Creates the prefix in dir, which must be missing or empty (an existing machine is never touched).
// Throws std::runtime_error with the reason when it cannot.
void CreatePrefix(const std::filesystem::path& dir, const PrefixOptions& options = {});

}  // namespace prefixtool
