/*
 * Builds the demo machine inside a Wine prefix and writes the signature databases that find what
 * it holds. MachineWriter turns each item of the table into a file, folder, registry key or value,
 * service, recycled file or history entry, and resolves the path references and spyware base codes
 * as it goes. WriteDemoItems runs it over both tables inside one RegistryBatch and commits that
 * batch once at the end. DemoVirusRows and FillSpywareDatabase read the same tables, and
 * VirusFileBytes gives both the writer and the hash rows their bytes, so each signature matches a
 * file that is written. WriteDemoSignatures packs both databases into protected files under
 * installDir\db.
 */
#include "tools/teskarun-demo/demo_machine.h"

#include <botan/hash.h>
#include <botan/hex.h>

#include <optional>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "common/database/CppSQLite3.h"
#include "common/protected_db/memory_zip.h"
#include "common/protected_db/working_folders.h"
#include "db/builder/database_builder.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "platform/registry_export.h"
#include "platform/services.h"
#include "platform/shell.h"
#include "platform/shell_folders.h"
#include "platform/well_known_keys.h"
#include "platform/windows_path.h"
#include "tools/teskarun-demo/demo_items.h"
#include "tools/teskarun-demo/demo_spyware.h"
#include "tools/teskarun-demo/file_images.h"

namespace demo {

namespace {

// The name of the one entry of a demo archive.
constexpr const char* kArchiveEntry = "setup.exe";

// The search resumes just past the inserted text, so a `with` that contains `what` is not replaced
// again; "a/b/c" with "/" -> "\\" gives "a\b\c".
std::string ReplaceAll(std::string text, std::string_view what, std::string_view with) {
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
  return text;
}

// Lowercase hex of the raw bytes, two characters per byte: the marker "AB" becomes "4142".
std::string HexOf(std::string_view bytes) {
  return Botan::hex_encode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), false);
}

// Lowercase hex MD5, 32 characters; empty input is hashed too, which DemoVirusRows relies on for
// items that are not virus files.
std::string Md5Of(std::string_view bytes) {
  const auto md5 = Botan::HashFunction::create_or_throw("MD5");
  md5->update(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  return Botan::hex_encode(md5->final(), false);
}

// "HKEY_LOCAL_MACHINE\Software\X" -> the root and "Software\X".
std::pair<std::string, std::string> SplitKey(const std::string& key) {
  // Splits at the first backslash only, so the root is everything before it; a key with no
  // backslash is a table error and throws logic_error.
  const size_t separator = key.find('\\');
  if (separator == std::string::npos) throw std::logic_error("a demo key without a root: " + key);
  return {key.substr(0, separator), key.substr(separator + 1)};
}

platform::HKEY RootNamed(const std::string& name) {
  // RootKeyByName gives a null handle for a name it does not know, and that case throws.
  if (const platform::HKEY root = platform::RootKeyByName(name)) return root;
  throw std::logic_error("a demo key under an unknown root: " + name);
}

// The class key without a root. Write prepends the full HKEY_LOCAL_MACHINE name, and
// FillSpywareDatabase keeps the root in its own column.
std::string ClassKey(const std::string& classId) { return std::string(platform::keys::kClassesClsid) + "\\" + classId; }

// The content of a file of the table: the archive, the program image or the text it names.
std::string VirusFileBytes(const DemoItem& item) {
  // The table path goes into the content, so no two files are alike. For VirusInArchive the marker
  // sits inside the single "setup.exe" entry. This runs once for the writer and once for the MD5
  // rows, so the rows match the disk only while both calls give the same bytes.
  const std::string content = DemoFileContent(item.path, item.text);
  if (item.kind != Kind::VirusInArchive) return content;
  std::optional<std::string> archive = common::BuildSingleEntryArchive(kArchiveEntry, content);
  if (!archive) throw std::runtime_error(std::string("cannot build the archive ") + item.path);
  return *archive;
}

// Every folder on the way, from the drive root down ("C:\\a\\b", or a host path "/a/b").
void CreateFolderTree(const std::string& path) {
  // Skips the root: one character for a host path "/", three for "C:\". For "C:\a\b" the loop
  // makes "C:\a", then substr(0, npos) gives the whole path, and then it returns.
  const size_t rootLength = !path.empty() && path.front() == '/' ? 1 : 3;
  for (size_t at = path.find_first_of("\\/", rootLength);; at = path.find_first_of("\\/", at + 1)) {
    const std::string folder = path.substr(0, at);
    // Folders that already exist are left alone; a failure reports the folder and the platform's
    // last error.
    if (!platform::directoryExists(folder) && !platform::createDirectory(folder))
      throw std::runtime_error("cannot create " + folder + " (error " + std::to_string(platform::lastError()) + ")");
    if (at == std::string::npos) return;
  }
}

// The six kinds whose files the virus signatures find. Write and DemoVirusRows both use this test
// to decide which items get file bytes.
bool IsVirusFile(Kind kind) {
  return kind == Kind::VirusBody || kind == Kind::VirusExtended || kind == Kind::VirusExtendedSecond ||
         kind == Kind::VirusFileMd5 || kind == Kind::VirusInArchive || kind == Kind::WhitelistedFile;
}

// Writes the table's items on the machine chosen by WINEPREFIX.
class MachineWriter {
 public:
  // Resolves the spyware base folders once. HOMEPATH has no drive, so %SystemDrive% goes in front
  // of it. The shell folders are created if the fresh machine lacks them.
  MachineWriter() {
    const std::string systemDrive = platform::expandEnvironmentStrings("%SystemDrive%");
    windows_ = platform::windowsDirectory();
    system_ = platform::systemDirectory();
    systemDrive_ = systemDrive;
    userHome_ = systemDrive + platform::expandEnvironmentStrings("%HOMEPATH%");
    startup_ = Folder(platform::CSIDL_STARTUP);
    desktop_ = Folder(platform::CSIDL_DESKTOPDIRECTORY);
  }

  void Write(const DemoItem& item) {
    // Items that are off the machine still get their signature rows in DemoVirusRows and
    // FillSpywareDatabase; they are only not written here.
    if (!item.onMachine) return;
    // Every virus kind ends as a written file, so these are handled before the switch and never
    // reach its default.
    if (IsVirusFile(item.kind)) return WriteFile(Expand(item.path), VirusFileBytes(item));
    switch (item.kind) {
      case Kind::Folder: return CreateFolderTree(Expand(item.path));
      case Kind::File: return WriteFile(Expand(item.path), item.text);
      case Kind::Program: return WriteFile(Expand(item.path), VersionedProgramImage(VersionOf(item.text)));
      case Kind::Shortcut: return WriteFile(Expand(item.path), ShortcutFile(item.text));
      case Kind::Key: return CreateKey(item.path);
      case Kind::Text: return WriteText(item.path, item.name, Expand(item.text));
      case Kind::Dword: return WriteDword(item.path, item.name, item.number);
      case Kind::Service: return CreateService(item);
      case Kind::StartType:
        return Check(platform::changeServiceStartType(item.path, item.number), std::string("service ") + item.path);
      // The file is written first so shellDelete has something to move into the recycle bin.
      case Kind::Recycled: {
        const std::string path = Expand(item.path);
        WriteFile(path, item.text);
        return Check(platform::shellDelete(path, platform::ShellDelete::ToRecycleBin), "recycling " + path);
      }
      case Kind::VisitedUrl: return Check(platform::addUrlToHistory(item.path, item.text), item.path);
      case Kind::SpywareFile: return WriteSpywareFile(item);
      case Kind::SpywareKey: return CreateKey(item.path);
      case Kind::SpywareValue:
        // The value name and the data each go below their own base code, so the name can use the
        // system folder (code "6") and the data cannot.
        return WriteText(item.path, BelowBase(item.base, item.name, true), BelowBase(item.base2, item.text, false));
      case Kind::SpywareComServer: {
        // Prepends the full HKEY_LOCAL_MACHINE name so SplitKey inside WriteText can resolve the
        // root. The three writes below are the default value, the server library and its
        // ThreadingModel.
        const std::string key = std::string(platform::keys::kLocalMachineName) + "\\" + ClassKey(item.path);
        WriteText(key, "", "Browser Helper");
        WriteText(key + "\\InprocServer32", "", item.text);
        return WriteText(key + "\\InprocServer32", "ThreadingModel", "Apartment");
      }
      default: throw std::logic_error("a demo item of an unknown kind");
    }
  }

 private:
  // The true flag asks for the folder to be created. A folder that cannot be had throws, with its
  // CSIDL number in the message.
  static std::string Folder(int csidl) {
    std::optional<std::string> folder = platform::getSpecialFolderPath(csidl, true);
    if (!folder) throw std::runtime_error("the fresh machine has no shell folder " + std::to_string(csidl));
    return *folder;
  }

  // Any result other than ERROR_SUCCESS throws; `what` names the target so the message shows which
  // item failed.
  static void Check(long error, const std::string& what) {
    if (error != platform::ERROR_SUCCESS)
      throw std::runtime_error("cannot write " + what + " (error " + std::to_string(error) + ")");
  }

  // The table's references: shell folders in braces, then the machine's environment.
  std::string Expand(const std::string& text) const {
    std::string expanded = text;
    for (const auto& [token, csidl] :
         {std::pair{"{Startup}", platform::CSIDL_STARTUP}, std::pair{"{CommonStartup}", platform::CSIDL_COMMON_STARTUP},
          std::pair{"{Desktop}", platform::CSIDL_DESKTOPDIRECTORY}, std::pair{"{Cookies}", platform::CSIDL_COOKIES},
          std::pair{"{Recent}", platform::CSIDL_RECENT}})
      if (expanded.find(token) != std::string::npos) expanded = ReplaceAll(expanded, token, Folder(csidl));
    return platform::expandEnvironmentStrings(expanded);
  }

  // Splits on '|' and keeps empty fields, so "||||" gives five empty strings while "a|b" throws.
  // The part after the last bar is taken when find returns npos.
  static VersionStrings VersionOf(const std::string& text) {
    std::vector<std::string> fields;
    for (size_t start = 0;;) {
      const size_t bar = text.find('|', start);
      fields.push_back(text.substr(start, bar - start));
      if (bar == std::string::npos) break;
      start = bar + 1;
    }
    if (fields.size() != 5) throw std::logic_error("version strings need five fields: " + text);
    return {fields[0], fields[1], fields[2], fields[3], fields[4]};
  }

  static void WriteFile(const std::string& path, const std::string& bytes) {
    // Parent folders are made first, so table paths need no separate Folder items.
    CreateFolderTree(std::string(platform::folderOf(path)));
    if (!platform::writeWholeFile(path, bytes))
      throw std::runtime_error("cannot write " + path + " (error " + std::to_string(platform::lastError()) + ")");
  }

  static void CreateKey(const std::string& key) {
    const auto [root, subKey] = SplitKey(key);
    platform::HKEY handle = nullptr;
    // The handle is closed right away; only the key's existence matters here.
    Check(platform::RegCreateKeyEx(RootNamed(root), subKey, platform::KEY_ALL_ACCESS, &handle), key);
    platform::RegCloseKey(handle);
  }

  // An empty name writes the key's default value, as the COM server item does.
  static void WriteText(const std::string& key, const std::string& name, const std::string& text) {
    const auto [root, subKey] = SplitKey(key);
    Check(platform::RegWriteString(RootNamed(root), subKey, name, text), key + " " + name);
  }

  static void WriteDword(const std::string& key, const std::string& name, uint32_t value) {
    const auto [root, subKey] = SplitKey(key);
    Check(platform::RegWriteDword(RootNamed(root), subKey, name, value), key + " " + name);
  }

  void CreateService(const DemoItem& item) {
    platform::ServiceConfig config;
    const std::string image = item.text;
    // An image path that mentions svchost is registered as a shared-process service; any other
    // image gets a process of its own.
    config.serviceType = image.find("svchost") != std::string::npos ? platform::SERVICE_WIN32_SHARE_PROCESS
                                                                    : platform::SERVICE_WIN32_OWN_PROCESS;
    config.startType = item.number;
    config.binaryPath = image;
    config.displayName = item.name;
    const long created = platform::createService(item.path, config);
    // A machine that wineboot made has some of these services already: each keeps its program and
    // takes the demo's start type.
    if (created == platform::ERROR_SERVICE_EXISTS)
      return Check(platform::changeServiceStartType(item.path, item.number), std::string("service ") + item.path);
    Check(created, std::string("service ") + item.path);
  }

  // The base folders of the spyware rows' codes, as the detection computes them.
  const std::string* FileBase(const std::string& code) const {
    if (code == "1" || code == "4") return &windows_;
    if (code == "2") return &userHome_;
    if (code == "3") return &startup_;
    if (code == "5") return &desktop_;
    if (code == "6") return &system_;
    return &systemDrive_;
  }
  // For registry rows: value names know the system folder too, value data does not; "5" and
  // anything else mean the text as written.
  const std::string* RegistryBase(const std::string& code, bool forValueName) const {
    if (code == "1" || code == "4") return &windows_;
    if (code == "2") return &userHome_;
    if (code == "3") return &startup_;
    if (code == "6" && forValueName) return &system_;
    return nullptr;
  }
  // With code "2" and text "a/b" this gives userHome_ + "\a\b". The slash replacement runs over
  // the whole joined path, base included.
  std::string BelowBase(const std::string& code, const std::string& text, bool forValueName) const {
    const std::string* base = RegistryBase(code, forValueName);
    return base ? ReplaceAll(*base + "\\" + text, "/", "\\") : text;
  }

  void WriteSpywareFile(const DemoItem& item) {
    std::string folder = *FileBase(item.base);
    // An empty path leaves the base folder itself.
    if (*item.path) folder += "\\" + ReplaceAll(item.path, "/", "\\");
    const std::string name = item.name;
    // An empty file name stands for the folder row itself, so only the folder tree is created.
    if (name.empty()) return CreateFolderTree(folder);
    // Requires more than four characters, so a name of just ".lnk" is written as plain content.
    // Longer .lnk names get a shortcut to the item's text.
    const bool shortcut = name.size() > 4 && name.compare(name.size() - 4, 4, ".lnk") == 0;
    WriteFile(folder + "\\" + name, shortcut ? ShortcutFile(item.text) : std::string(item.text));
  }

  // Filled in the constructor; FileBase and RegistryBase return pointers into these.
  std::string windows_, system_, systemDrive_, userHome_, startup_, desktop_;
};

void FillVirusDatabase(CppSQLite3DB& db) {
  db.ExecuteUpdate("CREATE TABLE virus_info(idx INTEGER PRIMARY KEY, type INTEGER, mode INTEGER, signature TEXT);");
  // idx runs 1, 2, 3… in the order DemoVirusRows returns the rows.
  int idx = 0;
  for (const VirusRow& row : DemoVirusRows())
    db.ExecuteUpdate("INSERT INTO virus_info VALUES(?, ?, ?, ?);", {++idx, row.type, row.mode, row.signature});
}

// Turns the table's "" into SQL NULL, following the table's rule that "" means NULL.
SqlValue TextOrNull(const char* text) { return *text ? SqlValue(text) : SqlValue(); }

void FillSpywareDatabase(CppSQLite3DB& db) {
  db.ExecuteUpdate(
      "CREATE TABLE spyware_info(input_no INTEGER PRIMARY KEY, type VARCHAR(50) NOT NULL, name VARCHAR(100) NOT NULL,"
      " security_risk VARCHAR(20), install_path VARCHAR(260));"
      "CREATE TABLE spyware_file(file_no INTEGER PRIMARY KEY, windir_flag VARCHAR(2), sysdir VARCHAR(260),"
      " file_name VARCHAR(260), input_no INTEGER NOT NULL);"
      "CREATE TABLE spyware_pattern(pattern_no INTEGER PRIMARY KEY, reg_root VARCHAR(20) NOT NULL,"
      " reg_subpath VARCHAR(260) NOT NULL, reg_name VARCHAR(260), reg_value VARCHAR(260), windir_flag VARCHAR(2),"
      " windir_flag2 VARCHAR(2), input_no INTEGER NOT NULL);"
      "CREATE INDEX spyware_file_program ON spyware_file(input_no);"
      "CREATE INDEX spyware_pattern_program ON spyware_pattern(input_no);");
  // Program rows go in first; the file and pattern rows below point at them through item.number as
  // input_no.
  for (const SpywareProgram& program : DemoSpywarePrograms())
    db.ExecuteUpdate("INSERT INTO spyware_info VALUES(?, ?, ?, ?, ?);",
                     {program.inputNo, program.type, program.name, program.risk, program.installPath});
  // A NULL key lets SQLite assign pattern_no.
  const char* const insertPattern = "INSERT INTO spyware_pattern VALUES(NULL, ?, ?, ?, ?, ?, ?, ?);";
  for (const DemoItem& item : DemoItems()) {
    switch (item.kind) {
      case Kind::SpywareFile:
        db.ExecuteUpdate("INSERT INTO spyware_file VALUES(NULL, ?, ?, ?, ?);",
                         {TextOrNull(item.base), TextOrNull(item.path), TextOrNull(item.name), item.number});
        break;
      case Kind::SpywareKey: {
        const auto [root, subKey] = SplitKey(item.path);
        // A bare key row leaves its name, value and both base codes NULL.
        db.ExecuteUpdate(insertPattern, {root, subKey, SqlValue(), SqlValue(), SqlValue(), SqlValue(), item.number});
        break;
      }
      case Kind::SpywareValue: {
        const auto [root, subKey] = SplitKey(item.path);
        db.ExecuteUpdate(insertPattern, {root, subKey, item.name, TextOrNull(item.text), TextOrNull(item.base),
                                         TextOrNull(item.base2), item.number});
        break;
      }
      // The root is stored in its own column, and the subpath is the class key built by ClassKey.
      case Kind::SpywareComServer:
        db.ExecuteUpdate(insertPattern, {platform::keys::kLocalMachineName, ClassKey(item.path), SqlValue(), SqlValue(),
                                         SqlValue(), SqlValue(), item.number});
        break;
      // Items that are not spyware traces add nothing to this database.
      default: break;
    }
  }
}

}  // namespace

// Lines end in CRLF; the table path comes before the marker, so equal markers still give different
// files and different MD5s.
std::string DemoFileContent(const std::string& tablePath, const std::string& marker) {
  return "Teskarun demo machine: " + tablePath +
         "\r\nThis file is harmless. The demo signatures of the suite recognise the next line.\r\n" + marker + "\r\n";
}

std::vector<VirusRow> DemoVirusRows() {
  std::vector<VirusRow> rows;
  for (const DemoItem& item : DemoItems()) {
    const std::string name = item.name;
    // The marker's hex is the body pattern: name "X" with marker "AB" becomes "X=4142" for type 0.
    const std::string body = HexOf(item.text);
    const std::string bytes = IsVirusFile(item.kind) ? VirusFileBytes(item) : std::string();
    // The row is "md5:size:name"; it is computed for every item but used only by the two type-4
    // cases.
    const std::string hash = Md5Of(bytes) + ":" + std::to_string(bytes.size()) + ":" + name;
    switch (item.kind) {
      case Kind::VirusBody:
      case Kind::VirusInArchive: rows.push_back({0, 0, name + "=" + body}); break;
      case Kind::VirusExtended: rows.push_back({2, 0, name + ":0:*:" + body}); break;
      case Kind::VirusExtendedSecond: rows.push_back({2, 1, name + ":0:*:" + body}); break;
      case Kind::VirusFileMd5: rows.push_back({4, 0, hash}); break;
      case Kind::WhitelistedFile: rows.push_back({4, 2, hash}); break;
      default: break;
    }
  }
  return rows;
}

// The selection object lives until WriteDemoItems returns, so the items are written while the new
// prefix is selected.
void CreateDemoMachine(const std::filesystem::path& dir, const prefixtool::PrefixOptions& options) {
  prefixtool::CreatePrefix(dir, options);
  prefixtool::PrefixSelection selection(dir);
  WriteDemoItems();
}

// The batch is created before any write, so both tables and the spyware values go into it. A
// single Commit saves each hive once, and a failed save throws with its error code.
void WriteDemoItems() {
  platform::RegistryBatch batch;  // one save per hive
  MachineWriter writer;
  for (const DemoItem& item : DemoItems()) writer.Write(item);
  for (const DemoItem& item : DemoStartupItems()) writer.Write(item);
  WriteDemoSpywareValues();
  if (const long saved = batch.Commit(); saved != platform::ERROR_SUCCESS)
    throw std::runtime_error("cannot save the registry (error " + std::to_string(saved) + ")");
}

void WriteDemoSignatures(const std::string& installDir) {
  // Creates the "db" folder under the install folder before either database is built, so both
  // files can be written there.
  const std::string folder = common::JoinPath(installDir, "db");
  CreateFolderTree(folder);
  dbbuild::BuildProtectedDatabase(FillVirusDatabase, common::JoinPath(folder, "TeskarunAV01.xdb"));
  dbbuild::BuildProtectedDatabase(FillSpywareDatabase, common::JoinPath(folder, "Teskarun01.xdb"));
  WriteDemoScheduleResult(installDir);
}

}  // namespace demo
