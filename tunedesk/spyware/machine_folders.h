#pragma once
// The machine's own folders, as the spyware engine needs them: environment texts that may be
// missing, and the folders a removal must never take away.
#include <string>
#include <vector>

namespace spyware {

// An environment text of the machine expanded ("%SystemDrive%"), or "" when the machine does not
// know it.
std::string ExpandedOrEmpty(const std::string& text);

// A path with ".", ".." and doubled separators resolved as Windows reads it, "\" separated, without a
// trailing separator ("C:/a/../b/" -> "C:\b"; "C:/" -> "C:").
std::string NormalPath(const std::string& path);

// What a removal leaves alone, whatever a database row or a result file names: a drive's root, a
// folder holding the Windows folder, the system folder, the user's profile, the programs folder or
// InstallDir (a row naming "C:" would otherwise empty the whole drive), and anything inside
// InstallDir (the suite's own programs, databases and quarantine).
class MachineFolders {
 public:
  explicit MachineFolders(const std::string& installDir);
  bool MayRemoveFolder(const std::string& path) const;
  bool MayRemoveFile(const std::string& path) const;

 private:
  std::vector<std::string> kept_;  // normal paths
  std::string installDir_;
};

}  // namespace spyware
