#pragma once
// The folder an update server serves, on the host:
//
//   FOLDER/version_list.txt   the version list; a furl that is not an absolute http(s) URL is a path
//                             below FOLDER and is served completed with the server's base URL
//   FOLDER/files/...          program files, as make-list finds them (FILE lines)
//   FOLDER/db/...             database files (DB lines)
//   FOLDER/packed/...         protected copies made by make-list --pack
//
// Every file below FOLDER can be fetched by its path; nothing outside it ever is.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace updateserver {

constexpr const char* kListFileName = "version_list.txt";

// The list as served: every line of 12 fields whose furl (field 7) is not an absolute http or https
// URL gets baseUrl (ending in "/") before it; everything else is kept byte for byte.
std::string CompleteListUrls(std::string_view list, std::string_view baseUrl);

// The regular file below folder that a request path names ("/files/a%20b.exe"): percent escapes
// decoded, "\" read as "/", and refused when a component is empty, "." or "..", when it leads
// through a link out of the folder, or when it is not a regular file (a folder, a FIFO...).
std::optional<std::filesystem::path> ServedFile(const std::filesystem::path& folder, std::string_view requestPath);

// The URL path of a file below the folder: components joined by "/", every byte other than
// letters, digits and "-._~" percent-escaped.
std::string UrlPathOf(const std::filesystem::path& relative);

struct ListOptions {
  std::string version;     // fver; default: the file's date as "YYYY.MM.DD"
  std::string date;        // fdate; default: the file's modification day "YYYY-MM-DD"
  std::string engine;      // field 10; default: fver + "/" + fdate
  std::string comment;     // fcomment; default: the file's name
  std::string updateDate;  // field 12; default: today as YYYYMMDD
  bool pack = false;       // serve protected copies (field 11 = their size)
};

struct ListLine {
  std::string fname;
  std::string line;
};

// Writes FOLDER/version_list.txt (CR LF line ends) with one line for every regular file below
// FOLDER/files and FOLDER/db, sorted by name. Files whose names cannot be listed (holding ";", a
// control character or a character Windows names cannot hold) are left out and named in skipped. Throws
// std::runtime_error when a file cannot be read or a protected copy not written.
std::vector<ListLine> MakeVersionList(const std::filesystem::path& folder, const ListOptions& options,
                                      std::vector<std::string>* skipped);

}  // namespace updateserver
