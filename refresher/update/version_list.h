#pragma once
// The version list of the update server and the update set it gives against the installation.
//
// The list is text: every CR and every LF ends a line, empty lines are ignored. A line is split at
// every ";" (empty fields kept) and used only with exactly 12 fields, each trimmed of blanks:
//
//   1 fname      file name below InstallDir (InstallDir\db for a database)      not empty
//   2 fsize      size as installed, decimal                                     not empty
//   3 fdate      any text                                                       not empty
//   4 fver       any text                                                       not empty
//   5 ftype      "FILE" or "DB", exactly                                        one of the two
//   6 fmd5       MD5 of the file as installed, hexadecimal                      may be empty
//   7 furl       where the file is downloaded from                              not empty
//   8 fcmd       stored only                                                    may be empty
//   9 fcomment   description                                                    may be empty
//  10 engine     "version/remainder"; the remainder goes into the update history not empty
//  11 packed     size of the file as served protected, 0 when served plain      not empty
//  12 date       update date, decimal                                           may be empty (0)
//
// A line that breaks a rule is skipped; the others keep the order of the text. A name that could
// leave its folder (absolute, with a drive or a colon, or with a "." or ".." component) breaks a
// rule too, so no entry ever names a file outside InstallDir.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace update {

constexpr size_t kVersionListFieldCount = 12;
constexpr std::string_view kProgramFileType = "FILE";
constexpr std::string_view kDatabaseFileType = "DB";

enum class EntryType { File = 0, Database = 1 };

// One line of the list, or one row of the version database (which leaves the last three at 0).
struct VersionEntry {
  EntryType type = EntryType::File;
  std::string fcmd;
  std::string fcomment;
  std::string fname;
  std::string fdate;
  std::string fmd5;
  std::string engineVersion;  // field 10 as written
  std::string fver;
  std::string furl;
  int64_t fsize = 0;
  int64_t updateDate = 0;
  int64_t packedSize = 0;

  bool operator==(const VersionEntry&) const = default;
};

std::vector<VersionEntry> ParseVersionList(std::string_view text);

// A C decimal conversion: an optional sign and the leading digits, 0 when there are none; values
// beyond 64 bits stop at the limit.
int64_t DecimalValue(std::string_view text);

// Whether the name stays below its folder (see above).
bool IsSafeEntryName(std::string_view fname);

// "DB" or "FILE".
std::string_view TypeText(EntryType type);

// The version the update history shows: field 10 after its first "/", all of it without one.
std::string HistoryVersion(const VersionEntry& entry);

// InstallDir, "\db" for a database, then "\" and the name.
std::string InstalledPath(const std::string& installDir, const VersionEntry& entry);

// The installed versions by exact name.
using InstalledVersions = std::map<std::string, VersionEntry>;

// Two entries of one name differ when fver, fdate (exact texts) or fsize differ; versions are never
// ordered, so an older version on the server is selected as well.
bool Differs(const VersionEntry& listed, const VersionEntry& installed);

// The listed entries, in list order, whose name is not installed or whose installed entry differs.
std::vector<VersionEntry> SelectUpdateSet(const std::vector<VersionEntry>& list, const InstalledVersions& installed);

}  // namespace update
