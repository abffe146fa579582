/*
 * Turns a text from the registry into a file record. LocatePath lowers the text, takes a drive
 * path as it is, resolves a class identifier in braces through its registered in-process server,
 * and otherwise searches the folders of the Path variable. The search lists each folder once,
 * caches its names sorted by their lowered form, and picks the matching regular file whose name
 * sorts first without regard to case. Find then reads the company name and file description from
 * the first translation of the file's version resource.
 */
#include "surveyor/report/file_records.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "platform/environment.h"
#include "platform/files.h"
#include "platform/pe_image.h"
#include "platform/walk_lookups.h"
#include "platform/windows_path.h"
#include "surveyor/report/registry_reading.h"

namespace report {
namespace {

// Appended to a name without ".exe" or ".dll" so that any extension matches; e.g. "notepad"
// searches "notepad.*".
constexpr const char* kAnyExtension = ".*";

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// "c:\..." or "c:/...": a path that names its drive.
bool IsDrivePath(const std::string& text) {
  // At least three characters are needed, so "c:" alone is not a drive path.
  return text.size() > 2 && IsAsciiLetter(text[0]) && text[1] == ':' && (text[2] == '\\' || text[2] == '/');
}

// The default value of a registered class's in-process server, expanded; nullopt when the class
// or its server is not registered as text.
std::optional<std::string> ClassServerPath(const std::string& classId) {
  const auto data = ReadValue(platform::HKEY_CLASSES_ROOT, ClassServerKey(classId), "");
  if (!data) return std::nullopt;
  if (data->type == platform::REG_SZ) return DataAsText(*data);
  if (data->type == platform::REG_EXPAND_SZ) return platform::expandEnvironmentStrings(DataAsText(*data));
  return std::nullopt;
}

// Empty pieces are skipped; e.g. "a;;b;" gives "a" and "b". Every folder is therefore non-empty,
// which SearchPathFolders relies on when it reads back().
std::vector<std::string> SplitFolders(const std::string& path) {
  std::vector<std::string> folders;
  for (size_t start = 0; start <= path.size();) {
    const size_t end = std::min(path.find(';', start), path.size());
    if (end > start) folders.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return folders;
}

}  // namespace

FileRecordFinder FileRecordFinder::ForMachine() {
  // With no Path variable the folder list is empty, and every name search finds nothing.
  return FileRecordFinder(SplitFolders(platform::getEnvironmentVariable("Path").value_or("")));
}

std::string FileRecordFinder::LocatePath(const std::string& text) const {
  const std::string lowered = platform::asciiLowered(text);
  // Returned lowered as it is, without looking for the file.
  if (IsDrivePath(lowered)) return lowered;

  const size_t open = lowered.find('{');
  const size_t close = open == std::string::npos ? std::string::npos : lowered.find('}', open);
  // The first braced part anywhere in the text is taken as the class identifier; a class without a
  // text server path gives the lowered text itself.
  if (close != std::string::npos) return ClassServerPath(lowered.substr(open, close - open + 1)).value_or(lowered);

  // A text holding ".exe" or ".dll" anywhere is searched as it stands.
  const bool named = lowered.find(".exe") != std::string::npos || lowered.find(".dll") != std::string::npos;
  return SearchPathFolders(named ? lowered : lowered + kAnyExtension);
}

std::string FileRecordFinder::SearchPathFolders(const std::string& name) const {
  for (const std::string& folder : pathFolders_) {
    const std::string pattern = folder.back() == '\\' ? folder + name : folder + '\\' + name;
    // The name may hold folders of its own: the file found replaces only its last part.
    const size_t leafStart = pattern.find_last_of("\\/") + 1;
    // The pattern always holds the backslash joining folder and name, so the split is found; e.g.
    // folder "c:\\w" and name "sub\\x.exe" look in "c:\\w\\sub\\" for "x.exe".
    const std::string found = FirstFileMatching(pattern.substr(0, leafStart), pattern.substr(leafStart));
    // The first folder that has a match wins, and the file name keeps the case its listing gives.
    if (!found.empty()) return pattern.substr(0, leafStart) + found;
  }
  return "";
}

const FileRecordFinder::FolderListing& FileRecordFinder::Listing(const std::string& folder) const {
  // Each folder is listed once per finder; later lookups reuse the cache, so files added
  // afterwards are not seen.
  const auto known = listings_.find(folder);
  if (known != listings_.end()) return known->second;
  FolderListing& listing = listings_[folder];
  listing.names = platform::listNames(folder);
  listing.byName.reserve(listing.names.size());
  for (size_t at = 0; at < listing.names.size(); ++at)
    listing.byName.emplace_back(platform::asciiLowered(listing.names[at]), at);
  // Sorting the pairs of lowered name and index lets FirstFileMatching find a prefix's run with
  // lower_bound.
  std::sort(listing.byName.begin(), listing.byName.end());
  return listing;
}

std::string FileRecordFinder::FirstFileMatching(const std::string& folder, const std::string& pattern) const {
  const FolderListing& listing = Listing(folder);
  // Every name the pattern matches begins with its part before the first wildcard, or is that part
  // less its trailing dots ("name." and "name.*" match "name" too).
  const std::string fixed = platform::asciiLowered(pattern.substr(0, pattern.find_first_of("*?")));
  // E.g. pattern "Note.*" gives fixed "note." and bare "note".
  std::string bare = fixed;
  while (!bare.empty() && bare.back() == '.') bare.pop_back();
  const std::string* first = nullptr;
  const auto consider = [&](const std::string& prefix, bool whole) {
    // Starting from the pair with index 0, the smallest one for that text, it scans only the run
    // of lowered names beginning with prefix, or equal to it when whole.
    for (auto named = std::lower_bound(listing.byName.begin(), listing.byName.end(), std::make_pair(prefix, size_t{0}));
         named != listing.byName.end() && (whole ? named->first == prefix : named->first.starts_with(prefix));
         ++named) {
      const std::string& name = listing.names[named->second];
      // Names that cannot beat the best so far are passed over before the wildcard and attribute
      // checks; a tie keeps the earlier.
      if (first && platform::compareIgnoringCase(name, *first) >= 0) continue;
      if (!platform::matchesWildcard(name, pattern)) continue;
      // Folders and names whose attributes cannot be read are passed over.
      const uint32_t attributes = platform::getFileAttributes(folder + name);
      if (attributes != platform::INVALID_FILE_ATTRIBUTES && !(attributes & platform::FILE_ATTRIBUTE_DIRECTORY))
        first = &name;
    }
  };
  consider(fixed, false);
  // The exact bare name is looked at only when trailing dots were stripped.
  if (bare != fixed) consider(bare, true);
  return first ? *first : std::string();
}

FileRecord FileRecordFinder::Find(const std::string& text) const {
  FileRecord record;
  record.path = LocatePath(text);
  // When nothing was located, the record keeps empty company and description.
  if (!record.path.empty()) ReadFirstTranslationStrings(record.path, &record.companyName, &record.fileDescription);
  return record;
}

void ReadFirstTranslationStrings(const std::string& path, std::string* companyName, std::string* fileDescription) {
  companyName->clear();
  fileDescription->clear();
  const auto resource = platform::readVersionResource(path);
  if (!resource) return;
  const auto root = platform::parseVersionResource(*resource);
  if (!root) return;
  const std::vector<platform::Translation> translations = platform::translations(*root);
  if (translations.empty()) return;
  // The table name is the language in the high 16 bits and the code page in the low, as eight
  // lowercase hex digits; e.g. language 0x0409 and code page 0x04b0 give "040904b0".
  char table[16];
  std::snprintf(table, sizeof table, "%08lx",
                static_cast<unsigned long>(translations.front().language) << 16 | translations.front().codePage);
  const auto read = [&](const char* key) {
    const platform::VersionBlock* block = root->find(std::string("\\StringFileInfo\\") + table + "\\" + key);
    return block ? block->text() : std::string();
  };
  *companyName = read("CompanyName");
  *fileDescription = read("FileDescription");
}

}  // namespace report
