// DelFile.Dat: the paths another component hands to the secure-deletion page.
#include "platform/files.h"
#include "platform/windows_path.h"
#include "tunedesk/app/secure_delete/secure_delete.h"

namespace secure_delete {

std::string HandOverListPath(const std::string& installDir) {
  // The path is InstallDir\temp\DelFile.Dat.
  return platform::joinPath(platform::joinPath(installDir, "temp"), "DelFile.Dat");
}

std::vector<std::string> ReadHandOverList(const std::string& installDir) {
  std::vector<std::string> paths;
  const std::optional<std::string> content = platform::readWholeFile(HandOverListPath(installDir));
  // A missing or unreadable file gives an empty list.
  if (!content) return paths;
  size_t start = 0;
  while (start < content->size()) {
    size_t end = content->find('\n', start);
    if (end == std::string::npos) end = content->size();
    std::string line = content->substr(start, end - start);
    // Both CRLF and LF endings work: "a\r\nb\r\n\r\nc" gives {"a", "b"}.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) break;  // the list ends at its first empty line
    paths.push_back(std::move(line));
    // A last line without a newline still counts, because end then equals the size.
    start = end + 1;
  }
  return paths;
}

bool RemoveHandOverList(const std::string& installDir) {
  const std::string path = HandOverListPath(installDir);
  // This succeeds when the file is deleted or already absent. It fails only while the file still
  // exists.
  return platform::deleteFile(path) || !platform::fileExists(path);
}

}  // namespace secure_delete
