/*
 * Builds, on each call, the environment a new process of the prefix's user receives, from the
 * prefix's registry and the host's user name. buildEnvironment first sets the system folders and
 * the user's profile from keys under HKLM, with defaults in Wine's layout. It then applies the
 * machine's environment key, the user's volatile environment and the user's environment key in
 * that order, and finally supplies a PATH when none was set. Environment stores variables by
 * upper-case name and expands %NAME% against what is already set, so the order of the set calls
 * matters. The public functions rebuild all of this on every call.
 */
#include "platform/environment.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>

#include "platform/registry.h"
#include "platform/well_known_keys.h"
#include "platform/windows_path.h"

namespace platform {

namespace {

constexpr const char* kSystemEnvironmentKey = keys::kSystemEnvironment;
constexpr const char* kNtCurrentVersionKey = keys::kWindowsNtCurrentVersion;
constexpr const char* kWindowsCurrentVersionKey = keys::kWindowsCurrentVersion;
constexpr const char* kProfileListKey = keys::kProfileList;
// The profile of the prefix's one user: Wine gives every prefix the same SID.
constexpr const char* kUserProfileKey = keys::kUserProfile;
constexpr const char* kComputerNameKey = keys::kComputerName;

// One string value of a key. expandable marks REG_EXPAND_SZ, whose text gets %NAME% expansion when
// applied.
struct RegistryText {
  std::string name;
  std::string text;
  bool expandable = false;
};

// The string values of one key, in the hive's order.
std::vector<RegistryText> readStringValues(HKEY root, const char* keyPath) {
  std::vector<RegistryText> values;
  HKEY key = nullptr;
  if (RegOpenKeyEx(root, keyPath, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return values;
  std::string name;
  uint32_t type = REG_NONE;
  std::vector<uint8_t> data;
  // Enumeration ends at the first index for which RegEnumValue does not succeed. Values that are
  // not strings are skipped.
  for (uint32_t index = 0; RegEnumValue(key, index, &name, &type, &data) == ERROR_SUCCESS; ++index) {
    if (type != REG_SZ && type != REG_EXPAND_SZ) continue;
    std::string text(data.begin(), data.end());
    // The text is cut at its first NUL, which drops the terminator the data may carry.
    text.erase(std::find(text.begin(), text.end(), '\0'), text.end());
    values.push_back({name, text, type == REG_EXPAND_SZ});
  }
  RegCloseKey(key);
  return values;
}

// Variables by upper-case name, each keeping the spelling it was set with.
class Environment {
 public:
  std::optional<std::string> get(std::string_view name) const {
    // The lookup ignores case, so "path", "Path" and "PATH" find the same entry.
    auto found = variables_.find(asciiUppered(name));
    if (found == variables_.end()) return std::nullopt;
    return found->second.second;
  }

  void set(std::string_view name, std::string value) {
    auto& entry = variables_[asciiUppered(name)];
    // The first spelling is kept. For example, set("Path", "a") followed by set("PATH", "b")
    // leaves Path=b.
    if (entry.first.empty()) entry.first = std::string(name);
    entry.second = std::move(value);
  }

  void setDefault(std::string_view name, std::string value) {
    if (!get(name)) set(name, std::move(value));
  }

  std::string expand(std::string_view text) const {
    std::string result;
    size_t at = 0;
    while (at < text.size()) {
      // Each pair of '%' encloses a name. With SystemDrive set to "C:", "%SystemDrive%\\x" becomes
      // "C:\\x".
      const size_t open = text.find('%', at);
      if (open == std::string_view::npos) break;
      const size_t close = text.find('%', open + 1);
      if (close == std::string_view::npos) break;
      result.append(text, at, open - at);
      // An empty name ("%%") or an unknown one is kept with both percent signs. Note that get is
      // called before the emptiness test.
      if (auto value = get(text.substr(open + 1, close - open - 1)); value && close > open + 1) {
        result += *value;
      } else {
        result.append(text, open, close - open + 1);  // unknown: kept as written
      }
      // Scanning resumes after the closing '%', so an inserted value is never expanded again.
      // "%A%B%" with A unknown stays "%A%B%".
      at = close + 1;
    }
    // Text after the last complete pair, including a lone '%', is copied unchanged.
    result.append(text.substr(std::min(at, text.size())));
    return result;
  }

  // A key's values as Windows takes them: plain strings first, then the expandable ones, which may
  // refer to the plain ones. A Path is appended to the one set before (the user's after the machine's).
  void apply(const std::vector<RegistryText>& values, bool appendPath) {
    // The plain pass runs first, so an expandable value of the same key can refer to a plain one.
    for (bool expandable : {false, true}) {
      for (const RegistryText& value : values) {
        if (value.expandable != expandable) continue;
        std::string text = expandable ? expand(value.text) : value.text;
        // The two are joined with ';' only when appendPath is set and the earlier PATH is not
        // empty: a machine Path "C:\\a" and a user Path "C:\\b" give "C:\\a;C:\\b". The expansion
        // happens before the join.
        if (appendPath && asciiUppered(value.name) == "PATH") {
          if (auto previous = get("PATH"); previous && !previous->empty()) text = *previous + ";" + text;
        }
        set(value.name, std::move(text));
      }
    }
  }

  // In upper-case name order, which is the order without regard to case.
  std::vector<std::pair<std::string, std::string>> block() const {
    std::vector<std::pair<std::string, std::string>> pairs;
    // The upper-case key is dropped, and each pair holds the stored spelling and the value. Map
    // order makes the sort ignore case.
    for (const auto& [key, entry] : variables_) pairs.push_back(entry);
    return pairs;
  }

 private:
  std::map<std::string, std::pair<std::string, std::string>> variables_;
};

std::optional<std::string> readExpanded(const Environment& environment, HKEY root, const char* key, const char* name) {
  // An empty registry string counts as absent, so the caller's default applies.
  if (auto value = RegReadString(root, key, name); value && !value->empty()) return environment.expand(*value);
  return std::nullopt;
}

// The environment as a new process of the machine's user receives it.
Environment buildEnvironment() {
  Environment environment;
  // The machine's own variables, from the keys Windows keeps them in (Wine's layout as default).
  const std::string systemRoot =
      RegReadString(HKEY_LOCAL_MACHINE, kNtCurrentVersionKey, "SystemRoot")
          .value_or(RegReadString(HKEY_LOCAL_MACHINE, kWindowsCurrentVersionKey, "SystemRoot").value_or("C:\\windows"));
  environment.set("SystemRoot", systemRoot);
  // SystemDrive is the first two characters only when the second one is ':'. "D:\\win" gives "D:";
  // any other form gives "C:".
  environment.set("SystemDrive", systemRoot.size() >= 2 && systemRoot[1] == ':' ? systemRoot.substr(0, 2) : "C:");
  environment.set("windir", systemRoot);
  // SystemDrive must already be set because this default expands it. CommonProgramFiles likewise
  // needs ProgramFiles set before it.
  environment.set("ProgramFiles",
                  readExpanded(environment, HKEY_LOCAL_MACHINE, kWindowsCurrentVersionKey, "ProgramFilesDir")
                      .value_or(environment.expand("%SystemDrive%\\Program Files")));
  environment.set("CommonProgramFiles",
                  readExpanded(environment, HKEY_LOCAL_MACHINE, kWindowsCurrentVersionKey, "CommonFilesDir")
                      .value_or(environment.expand("%ProgramFiles%\\Common Files")));
  if (auto x86 = readExpanded(environment, HKEY_LOCAL_MACHINE, kWindowsCurrentVersionKey, "ProgramFilesDir (x86)"))
    environment.set("ProgramFiles(x86)", *x86);
  if (auto x86 = readExpanded(environment, HKEY_LOCAL_MACHINE, kWindowsCurrentVersionKey, "CommonFilesDir (x86)"))
    environment.set("CommonProgramFiles(x86)", *x86);

  const std::string profiles = readExpanded(environment, HKEY_LOCAL_MACHINE, kProfileListKey, "ProfilesDirectory")
                                   .value_or(environment.expand("%SystemDrive%\\users"));
  const std::string programData = readExpanded(environment, HKEY_LOCAL_MACHINE, kProfileListKey, "ProgramData")
                                      .value_or(environment.expand("%SystemDrive%\\ProgramData"));
  environment.set("ProgramData", programData);
  // Older systems keep the shared profile as a folder of the profiles ("All Users").
  const auto allUsers = RegReadString(HKEY_LOCAL_MACHINE, kProfileListKey, "AllUsersProfile");
  environment.set("ALLUSERSPROFILE", allUsers ? profiles + "\\" + *allUsers : programData);
  environment.set(
      "PUBLIC",
      readExpanded(environment, HKEY_LOCAL_MACHINE, kProfileListKey, "Public").value_or(profiles + "\\Public"));
  if (auto computer = RegReadString(HKEY_LOCAL_MACHINE, kComputerNameKey, "ComputerName"))
    environment.set("COMPUTERNAME", *computer);

  // The user, from the profile list; the volatile environment below may say more.
  const std::string userProfile = readExpanded(environment, HKEY_LOCAL_MACHINE, kUserProfileKey, "ProfileImagePath")
                                      .value_or(profiles + "\\" + hostUserName());
  const std::string_view user = leafName(userProfile);
  // When leafName gives back a string as long as the whole profile path, the host's user name is
  // used instead.
  environment.set("USERNAME", user.size() == userProfile.size() ? hostUserName() : std::string(user));
  environment.set("USERPROFILE", userProfile);
  environment.set("HOMEDRIVE", userProfile.substr(0, 2));
  environment.set("HOMEPATH", userProfile.size() > 2 ? userProfile.substr(2) : "\\");
  environment.set("APPDATA", userProfile + "\\AppData\\Roaming");
  environment.set("LOCALAPPDATA", userProfile + "\\AppData\\Local");
  environment.set("TEMP", userProfile + "\\Temp");
  environment.set("TMP", userProfile + "\\Temp");

  // Later keys override earlier ones, and only the user's key appends its Path to the one already
  // set.
  environment.apply(readStringValues(HKEY_LOCAL_MACHINE, kSystemEnvironmentKey), false);
  environment.apply(readStringValues(HKEY_CURRENT_USER, "Volatile Environment"), false);
  environment.apply(readStringValues(HKEY_CURRENT_USER, keys::kUserEnvironment), true);
  // This default applies only when no key set PATH. It expands the SystemRoot settled above.
  environment.setDefault("PATH", environment.expand("%SystemRoot%\\system32;%SystemRoot%"));
  return environment;
}

}  // namespace

std::string hostUserName() {
  // The password entry's name comes first, then a non-empty $USER, and then "user".
  if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_name) return entry->pw_name;
  const char* user = std::getenv("USER");
  return user && *user ? user : "user";
}

// Nothing is cached, so registry changes show up on the next call.
std::optional<std::string> getEnvironmentVariable(std::string_view name) { return buildEnvironment().get(name); }

std::string expandEnvironmentStrings(std::string_view text) {
  // Text without '%' comes back as it is, without reading the registry.
  if (text.find('%') == std::string_view::npos) return std::string(text);
  return buildEnvironment().expand(text);
}

std::vector<std::pair<std::string, std::string>> environmentBlock() { return buildEnvironment().block(); }

}  // namespace platform
