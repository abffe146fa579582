/*
 * Finds, rates, switches off and puts back the programs started at logon: files in the Startup
 * folders and values of the autorun keys under the local-machine and current-user roots. A rating
 * database gives each executable name a level; OpenRatings and CloseRatings bracket each scan.
 * JudgeRunValue combines that level with the command's folder and the file's version data.
 * Switching off first copies a Startup file into the backup folder before deleting it. For a Run
 * value, it first appends a line to the backup index, then ends the program and deletes the value.
 * RestoreAll reverses both. RateProgram sets lastLevel_, and each caller reads it right after the
 * call.
 */
#include "tunedesk/optimization/start_program.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <thread>

#include "common/protected_db/protected_db.h"
#include "common/registry/well_known_keys.h"
#include "common/system/file_version.h"
#include "common/system/process_api.h"
#include "platform/files.h"
#include "platform/shell_folders.h"
#include "platform/windows_path.h"

namespace optimization {

namespace {

// Programs that keep a connection or a security product running; never switched off.
constexpr std::array<const char*, 7> kProtectedPrograms = {
    "NETMANP.EXE", "RUNNMP.EXE", "ENTERNETFOLDER.EXE", "PPPOESERVICE.EXE", "ENTERNET.EXE", "WRDIALER.EXE", "AHNSD.EXE"};
// The name is bound as a parameter. In RateProgram, no row, a NULL level and a level are three
// different outcomes.
constexpr const char* kRatingQuery = "SELECT prog_level FROM start_prog WHERE prog_name=?;";
constexpr const char* kRatingDatabase = "db\\TeskarunStartProg.xdb";
constexpr const char* kSystemBackupFolder = "SystemBackup";
constexpr const char* kDesktopIni = "desktop.ini";
constexpr const char* kLoaderName = "RUNDLL32.EXE";
constexpr size_t kLoaderArgumentStart = 13;  // the library named after "RUNDLL32.EXE "
constexpr const char* kProgramFilesFolder = "PROGRAM FILES\\";
constexpr const char* kVendorFolderExempt = "PROGRAM FILES\\KT";
constexpr size_t kDrivePartLength = 3;          // "C:\"
// 17 is "C:\" (3) plus "PROGRAM FILES\" (14).
constexpr size_t kProgramFilesPathLength = 17;  // "C:\PROGRAM FILES\"
constexpr size_t kShortestVendorFolder = 3;
// Length limits under which a version field counts as empty for the anonymous-file rule.
constexpr size_t kShortestDescription = 5, kShortestCopyright = 5, kShortestCompany = 4;
constexpr auto kBrowserEndPause = std::chrono::milliseconds(500);
constexpr char kFieldSeparator = '|';
constexpr const char* kLineEnd = "\r\n";

// All-blank text gives "" instead of calling substr from npos.
std::string Trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// Without the character, find gives npos and substr(0, npos) keeps the whole text.
std::string CutAt(const std::string& text, char c) { return text.substr(0, text.find(c)); }

// Registry data is cut at its first zero byte, so data holding several strings keeps only the
// first.
std::string TextOf(const std::vector<uint8_t>& data) {
  const std::string text(data.begin(), data.end());
  return text.substr(0, text.find('\0'));
}

// Any root other than local machine is written as the current-user text, and any text other than
// the local-machine text reads back as current user; the pair round-trips only for these two
// roots.
const char* RootTextOf(platform::HKEY root) {
  return root == platform::HKEY_LOCAL_MACHINE ? kLocalMachineText : kCurrentUserText;
}
platform::HKEY RootOfText(const std::string& rootText) {
  return rootText == kLocalMachineText ? platform::HKEY_LOCAL_MACHINE : platform::HKEY_CURRENT_USER;
}

bool IsFolder(const platform::FindData& entry) { return entry.attributes & platform::FILE_ATTRIBUTE_DIRECTORY; }

// The Startup folders in the order they are visited: the user's, then all users' when it has a path.
std::vector<std::string> StartupFolders() {
  std::vector<std::string> folders;
  for (const int csidl : {platform::CSIDL_STARTUP, platform::CSIDL_COMMON_STARTUP}) {
    // A missing or empty path is skipped, so fewer than two folders may come back.
    if (auto folder = platform::getSpecialFolderPath(csidl); folder && !folder->empty()) folders.push_back(*folder);
  }
  return folders;
}

// The files of a Startup folder the engine looks at, in the order the folder lists them.
std::vector<platform::FindData> StartupFilesIn(const std::string& folder) {
  std::vector<platform::FindData> files;
  for (platform::FindData& entry : platform::findFiles(platform::joinPath(folder, "*.*"))) {
    // Subfolders and desktop.ini (in any case) are skipped.
    if (IsFolder(entry) || platform::equalsIgnoringCase(entry.name, kDesktopIni)) continue;
    files.push_back(std::move(entry));
  }
  return files;
}

struct ValueText {
  std::string name;
  std::string data;
};

// The values of a key, their data taken as text whatever their type; nullopt when it cannot be opened.
std::optional<std::vector<ValueText>> ValuesOf(platform::HKEY root, const std::string& keyPath) {
  platform::HKEY key = nullptr;
  // The key is opened read-only and closed once every value has been copied.
  if (platform::RegOpenKeyEx(root, keyPath, platform::KEY_READ, &key) != platform::ERROR_SUCCESS) return std::nullopt;
  std::vector<ValueText> values;
  std::string name;
  uint32_t type = 0;
  std::vector<uint8_t> data;
  // Enumeration stops at the first index that fails, which includes the end of the values.
  for (uint32_t index = 0; platform::RegEnumValue(key, index, &name, &type, &data) == platform::ERROR_SUCCESS; ++index)
    values.push_back({name, TextOf(data)});
  platform::RegCloseKey(key);
  return values;
}

// A backup line can carry the entry back only when no field holds a line break and no field but the
// last holds the separator.
bool Recordable(const RunEntry& entry) {
  // SplitBackupLine splits at the first three bars and keeps the rest as data. So data "a|b"
  // survives, but a value name "a|b" would shift every later field.
  const auto clean = [](const std::string& field, bool last) {
    return field.find_first_of(last ? "\r\n" : "\r\n|") == std::string::npos;
  };
  return clean(entry.rootText, false) && clean(entry.keyPath, false) && clean(entry.valueName, false) &&
         clean(entry.valueData, true);
}

// E.g. "<root text>|Software\X\Run|Tool|C:\T.EXE /s" followed by CR LF.
std::string BackupLine(const RunEntry& entry) {
  return entry.rootText + kFieldSeparator + entry.keyPath + kFieldSeparator + entry.valueName + kFieldSeparator +
         entry.valueData + kLineEnd;
}

// One line of StartProg.Dat split into root text, key path, value name and value data (the data is the
// rest of the line, so a "|" in it survives); nullopt when the line has fewer than four fields.
std::optional<std::array<std::string, 4>> SplitBackupLine(const std::string& line) {
  std::array<std::string, 4> fields;
  size_t start = 0;
  // Fields 0 to 2 each end at the next bar: "R|K|N|a|b" gives R, K, N and data "a|b".
  for (size_t field = 0; field < 3; ++field) {
    const size_t bar = line.find(kFieldSeparator, start);
    if (bar == std::string::npos) return std::nullopt;
    fields[field] = line.substr(start, bar - start);
    start = bar + 1;
  }
  std::string data = line.substr(start);
  // Every CR and LF in the data is removed, not only those at the end.
  data.erase(std::remove_if(data.begin(), data.end(), [](char c) { return c == '\r' || c == '\n'; }), data.end());
  fields[3] = std::move(data);
  return fields;
}

bool SameContent(const std::string& a, const std::string& b) {
  const auto first = platform::readWholeFile(a);
  // The second file is read only when the first could be; unreadable files never match.
  const auto second = first ? platform::readWholeFile(b) : std::nullopt;
  return first && second && *first == *second;
}

// StartProg.Dat opened for appending, created hidden when missing.
std::optional<platform::File> OpenBackupIndex(const std::string& path, bool exclusive) {
  // Existence is checked before opening because OpenAlways creates the file, and only a newly made
  // file is marked hidden.
  const bool existed = platform::fileExists(path);
  platform::FileOpenOptions options;
  options.exclusive = exclusive;
  options.append = true;
  auto file = platform::File::open(path, platform::File::Write, platform::File::Disposition::OpenAlways, options);
  if (file && !existed) platform::setFileAttributes(path, platform::FILE_ATTRIBUTE_HIDDEN);
  return file;
}

bool AppendBackupLine(std::optional<platform::File>& index, const RunEntry& entry) {
  // Nothing is written when the index did not open or the entry is not recordable; callers then
  // leave the value in place.
  if (!index || !Recordable(entry)) return false;
  const std::string line = BackupLine(entry);
  // Each line is flushed on its own, so it is on disk before its value is deleted.
  return index->write(line.data(), line.size()) && index->flush();
}

}  // namespace

std::vector<RunKeyPlace> RunKeyPlaces() {
  std::vector<RunKeyPlace> places;
  // Local machine first with every autorun key, then current user; this order sets the list
  // numbering.
  for (const platform::HKEY root : {platform::HKEY_LOCAL_MACHINE, platform::HKEY_CURRENT_USER}) {
    for (const char* key : common::keys::kAutorunKeys) places.push_back({root, key});
  }
  return places;
}

std::string ExecutableNameOf(const std::string& data) {
  std::string name = data;
  // The folder is dropped, then the text is cut at the first blank and at the first comma.
  // "C:\Tools\App.exe /min" gives "APP.EXE"; "rundll32.exe lib.dll,Entry" gives "RUNDLL32.EXE".
  if (const size_t slash = name.rfind('\\'); slash != std::string::npos) name = name.substr(slash + 1);
  name = CutAt(CutAt(name, ' '), ',');
  return platform::asciiUppered(Trimmed(WithoutQuotes(name)));
}

std::string WithoutQuotes(const std::string& text) {
  std::string result = text;
  result.erase(std::remove(result.begin(), result.end(), '"'), result.end());
  return result;
}

CStartProgram::CStartProgram(std::string installDir, StartProgramFlavour flavour)
    : installDir_(std::move(installDir)), flavour_(flavour) {}

CStartProgram::~CStartProgram() { CloseRatings(); }

std::string CStartProgram::RatingDatabasePath() const { return platform::joinPath(installDir_, kRatingDatabase); }
std::string CStartProgram::BackupFolder() const { return platform::joinPath(installDir_, kStartProgFolder); }
std::string CStartProgram::BackupIndexPath() const { return platform::joinPath(BackupFolder(), kStartProgIndexName); }

bool CStartProgram::OpenRatings() {
  // Any earlier database is closed first.
  CloseRatings();
  try {
    ratings_ = new common::CProtectedDB(RatingDatabasePath(), false);
    // ratings_ stays set even when the outcome is not Written; only the return value differs, and
    // the callers here ignore it.
    return ratings_->LastUnprotectOutcome() == common::UnprotectOutcome::Written;
  } catch (...) {
    ratings_ = nullptr;
    return false;
  }
}

void CStartProgram::CloseRatings() {
  delete ratings_;
  ratings_ = nullptr;
}

Decision CStartProgram::RateProgram(const std::string& fileName, Decision whenUnknown) {
  // lastLevel_ is cleared first, so each path out leaves a fresh level. Only a protected name, a
  // failed lookup or a non-NULL level sets it.
  lastLevel_.clear();
  const std::string name = platform::asciiUppered(fileName);
  // The upper-cased name is compared with the fixed list, e.g. "netmanp.exe" is kept with level
  // kLevelProtected.
  if (std::any_of(kProtectedPrograms.begin(), kProtectedPrograms.end(), [&](const char* p) { return name == p; })) {
    lastLevel_ = kLevelProtected;
    return Decision::Keep;
  }
  // The rating statement quotes the name in the flavour's quote character: a name holding that
  // character is never looked up and counts as a failed query, as it always has.
  const char quote = flavour_ == StartProgramFlavour::Optimizer ? '"' : '\'';
  const auto failed = [this] {
    // In the optimizer flavour a failure counts as protected, which also turns off the
    // anonymous-file rule in JudgeRunValue. The other flavour leaves the level empty.
    lastLevel_ = flavour_ == StartProgramFlavour::Optimizer ? kLevelProtected : "";
    return Decision::Keep;
  };
  if (!ratings_ || name.find(quote) != std::string::npos) return failed();
  try {
    CppSQLite3Query row = ratings_->Database().ExecuteQuery(kRatingQuery, {name});
    // No row gives the caller's default: SwitchOff for Startup-folder files, Keep for Run values.
    if (row.IsEof()) return whenUnknown;
    // A NULL level keeps the program and leaves lastLevel_ empty.
    if (row.IsNull(0)) return Decision::Keep;
    lastLevel_ = row.GetString(0);
    // Only the exact kLevelSwitchOff text switches off; any other level keeps.
    return lastLevel_ == kLevelSwitchOff ? Decision::SwitchOff : Decision::Keep;
  } catch (...) {
    return failed();
  }
}

int CStartProgram::FindProgramPath(const std::string& fileName, std::string* path) {
  const std::string windows = platform::windowsDirectory();
  // The first three characters of the Windows folder, e.g. "C:\" from "C:\WINDOWS".
  const std::string driveRoot = windows.substr(0, kDrivePartLength);
  // The search goes through the drive root, the Windows folder, then its system and system32
  // subfolders; the first existing non-folder wins.
  for (const std::string& folder :
       {driveRoot, windows, platform::joinPath(windows, "system"), platform::joinPath(windows, "system32")}) {
    const std::string candidate = platform::joinPath(folder, fileName);
    const uint32_t attributes = platform::getFileAttributes(candidate);
    if (attributes != platform::INVALID_FILE_ATTRIBUTES && !(attributes & platform::FILE_ATTRIBUTE_DIRECTORY)) {
      *path = candidate;
      return 0;
    }
  }
  // Returns 1 when none of the four folders holds the file; *path is then left untouched.
  return 1;
}

void CStartProgram::ScanStartupFolder(const std::string& folder) {
  for (const platform::FindData& entry : StartupFilesIn(folder)) {
    // Unknown files default to SwitchOff here, so only files rated keep, or protected, stay.
    const Decision decision = RateProgram(entry.name, Decision::SwitchOff);
    if (lastLevel_ != kLevelProtected && decision == Decision::SwitchOff)
      startupFiles_.push_back({platform::joinPath(folder, entry.name), entry.name});
  }
}

RunValueJudgement CStartProgram::JudgeRunValue(platform::HKEY root, const std::string& keyPath,
                                               const std::string& valueName, const std::string& valueData) {
  RunValueJudgement judgement;
  RunEntry& entry = judgement.entry;
  entry = {RootTextOf(root), keyPath, valueName, valueData, "", ExecutableNameOf(valueData), ""};
  // An empty executable name or the agent program is not listed at all.
  if (entry.exeName.empty() || entry.exeName == kAgentProgram) return judgement;
  judgement.listed = true;

  Decision decision = RateProgram(entry.exeName, Decision::Keep);
  std::string command = platform::asciiUppered(valueData);
  // "RUNDLL32.EXE C:\LIB\X.DLL,Start" gives the command "C:\LIB\X.DLL". Data of 13 characters or
  // fewer gives "".
  if (command.rfind(kLoaderName, 0) == 0) {
    // The loader runs a library: the library is the command.
    command = Trimmed(CutAt(command.size() > kLoaderArgumentStart ? command.substr(kLoaderArgumentStart) : "", ','));
  }
  const bool hasFolder = command.find('\\') != std::string::npos;
  if (!hasFolder || decision == Decision::SwitchOff) {
    std::string found;
    const bool known = FindProgramPath(entry.exeName, &found) == 0;
    if (known) entry.fullPath = found;
    // A bare name rated Keep but found in none of the search folders is switched off.
    if (!hasFolder && decision == Decision::Keep && !known) decision = Decision::SwitchOff;
  }
  if (hasFolder && decision == Decision::Keep) {
    const size_t cut = command.rfind('\\');
    const std::string folder = command.substr(0, cut + 1);
    const std::string filePart = command.substr(cut + 1);
    // True only for a file directly in "X:\PROGRAM FILES\", e.g. "C:\PROGRAM FILES\A.EXE".
    const bool inProgramFiles =
        folder.size() > kDrivePartLength && folder.substr(kDrivePartLength) == kProgramFilesFolder;
    const bool noExtension = filePart.find('.') == std::string::npos;
    const bool hook = filePart.find("HOOK") != std::string::npos;
    bool shortVendorFolder = false;
    // compare(3, 14, ...) asks whether the folder continues with "PROGRAM FILES\"; compare(3, 16,
    // ...) exempts the kVendorFolderExempt folder.
    if (folder.size() >= kProgramFilesPathLength && folder.compare(kDrivePartLength, 14, kProgramFilesFolder) == 0 &&
        folder.compare(kDrivePartLength, 16, kVendorFolderExempt) != 0) {
      // A program in a program-files folder must sit in a subfolder whose name has at least 3 characters.
      const std::string rest = folder.substr(kProgramFilesPathLength);
      const size_t slash = rest.find('\\');
      // "C:\PROGRAM FILES\AB\X.EXE" has its slash at 2, below 3, so it is switched off; "ABC\"
      // passes.
      shortVendorFolder = slash == std::string::npos || slash < kShortestVendorFolder;
    }
    if (inProgramFiles || noExtension || hook || shortVendorFolder) decision = Decision::SwitchOff;
    // The path is built from the upper-cased command, with quotes removed and everything after the
    // file part's first blank dropped.
    entry.fullPath = WithoutQuotes(folder + CutAt(filePart, ' '));
  }

  common::CVersion version;
  // With no known path the version fields stay empty, so the file counts as anonymous.
  if (!entry.fullPath.empty()) version.Read(entry.fullPath);
  judgement.companyName = version.CompanyName();
  judgement.fileDescription = version.FileDescription();
  const bool anonymous = version.FileDescription().size() < kShortestDescription &&
                         version.LegalCopyright().size() < kShortestCopyright &&
                         version.CompanyName().size() < kShortestCompany;
  // A protected level overrides both the rating and the anonymous rule.
  judgement.switchOff = lastLevel_ != kLevelProtected && (decision == Decision::SwitchOff || anonymous);
  return judgement;
}

int CStartProgram::ScanRunKey(platform::HKEY root, const std::string& keyPath) {
  const auto values = ValuesOf(root, keyPath);
  if (!values) return 0;
  for (const ValueText& value : *values) {
    RunValueJudgement judgement = JudgeRunValue(root, keyPath, value.name, value.data);
    if (judgement.listed && judgement.switchOff) runEntries_.push_back(std::move(judgement.entry));
  }
  // Returns every value read, listed or not, so the found count includes kept values.
  return static_cast<int>(values->size());
}

bool CStartProgram::DeleteRunValue(const std::string& rootText, const std::string& keyPath,
                                   const std::string& valueName, const std::string& /*valueData*/) {
  platform::HKEY key = nullptr;
  // The key needs set-value rights as well as read rights, because it is both enumerated and
  // changed.
  if (platform::RegOpenKeyEx(RootOfText(rootText), keyPath, platform::KEY_READ | platform::KEY_SET_VALUE, &key) !=
      platform::ERROR_SUCCESS)
    return false;
  // Names are compared exactly, as written in the backup line; collected first, since a deletion
  // moves the later values' indexes.
  std::vector<std::string> matching;
  std::string name;
  uint32_t type = 0;
  std::vector<uint8_t> data;
  for (uint32_t index = 0; platform::RegEnumValue(key, index, &name, &type, &data) == platform::ERROR_SUCCESS; ++index)
    if (name == valueName) matching.push_back(name);
  bool deleted = false;
  for (const std::string& match : matching) deleted |= platform::RegDeleteValue(key, match) == platform::ERROR_SUCCESS;
  platform::RegCloseKey(key);
  return deleted;
}

bool CStartProgram::CreateBackupFolders() const {
  // The parent folder is created first. The result checks only that the backup folder exists,
  // whether or not it was just made.
  platform::createDirectory(platform::joinPath(installDir_, kSystemBackupFolder));
  platform::createDirectory(BackupFolder());
  return platform::directoryExists(BackupFolder());
}

bool CStartProgram::BackUpAndDeleteStartupFile(const std::string& path, const std::string& name) {
  const std::string copy = platform::joinPath(BackupFolder(), name);
  // An older copy of the same name is never overwritten; the file goes only when the backup
  // folder holds a copy of this very file.
  const bool copied = platform::copyFile(path, copy, true) ||
                      (platform::lastError() == platform::ERROR_FILE_EXISTS && SameContent(path, copy));
  return copied && platform::deleteFile(path);
}

void CStartProgram::EndProgram(const std::string& exeName) {
  // The optimizer flavour calls TerminateProcessByFileName, the other flavour
  // TerminateProcessesByFileName.
  if (flavour_ == StartProgramFlavour::Optimizer)
    common::TerminateProcessByFileName(exeName);
  else
    common::TerminateProcessesByFileName(exeName);
}

bool CStartProgram::MayChange() {
  // refusal_ keeps the reason registry writes are refused; an empty text lets changes go ahead.
  refusal_ = platform::RegistryWriteRefusal();
  return refusal_.empty();
}

void CStartProgram::Optimize(int* found, int* switchedOff) {
  *found = 0;
  *switchedOff = 0;
  // Both counts stay 0 when changes are refused.
  if (!MayChange()) return;
  startupFiles_.clear();
  runEntries_.clear();
  OpenRatings();
  for (const std::string& folder : StartupFolders()) ScanStartupFolder(folder);
  // Every Run value read is counted as found, whether or not it is switched off.
  for (const RunKeyPlace& place : RunKeyPlaces()) *found += ScanRunKey(place.root, place.keyPath);
  CloseRatings();

  CreateBackupFolders();
  // Unlike SwitchOff, the index is opened without exclusive access.
  std::optional<platform::File> index = OpenBackupIndex(BackupIndexPath(), false);
  for (const StartupFileEntry& file : startupFiles_) {
    BackUpAndDeleteStartupFile(file.path, file.name);
    // Every collected Startup file counts as found and switched off, whatever
    // BackUpAndDeleteStartupFile returns.
    ++*found;
    ++*switchedOff;
  }
  platform::RegistryBatch batch;  // the values go in one save of each hive, after their lines
  for (const RunEntry& entry : runEntries_) {
    // Without its line in the backup the value could never come back: it stays.
    if (!AppendBackupLine(index, entry)) continue;
    // The program is ended only after its line is on disk, and before its value is deleted.
    EndProgram(entry.exeName);
    DeleteRunValue(entry.rootText, entry.keyPath, entry.valueName, entry.valueData);
    ++*switchedOff;
  }
  batch.Commit();
  if (index) index->close();
  --*found;
}

bool CStartProgram::RestoreAll() {
  if (!MayChange()) return false;
  const std::string indexPath = BackupIndexPath();
  const uint32_t attributes = platform::getFileAttributes(indexPath);
  // Without the index file nothing is restored, Startup files included.
  if (attributes == platform::INVALID_FILE_ATTRIBUTES || (attributes & platform::FILE_ATTRIBUTE_DIRECTORY))
    return false;

  // Every backed-up Startup file returns to the current user's Startup folder, never over a file
  // there; its copy goes once the file is back (or one of that name already is).
  if (const auto startup = platform::getSpecialFolderPath(platform::CSIDL_STARTUP, true)) {
    // Every file in the backup folder except the index counts as a backed-up Startup file.
    for (const platform::FindData& entry : platform::findFiles(platform::joinPath(BackupFolder(), "*.*"))) {
      if (IsFolder(entry) || platform::equalsIgnoringCase(entry.name, kStartProgIndexName)) continue;
      const std::string copy = platform::joinPath(BackupFolder(), entry.name);
      if (platform::copyFile(copy, platform::joinPath(*startup, entry.name), true) ||
          platform::lastError() == platform::ERROR_FILE_EXISTS)
        platform::deleteFile(copy);
    }
  }

  // Read whole under an exclusive open, so no line another program appends meanwhile is lost.
  std::string content;
  {
    auto index = platform::File::open(indexPath, platform::File::Read, platform::File::Disposition::OpenExisting,
                                      {.exclusive = true});
    // When the index cannot be opened exclusively, the restore returns true and leaves the index
    // untouched; the Startup files are already back.
    if (!index) return true;
    char buffer[4096];
    // A read that fails or gives 0 ends the loop.
    while (auto count = index->read(buffer, sizeof buffer)) {
      if (*count == 0) break;
      content.append(buffer, *count);
    }
  }
  std::string keep;  // lines that could not be put back stay for a later restore
  // The values are saved together; when that save fails none was put back and every line stays.
  platform::RegistryBatch batch;
  size_t start = 0;
  while (start < content.size()) {
    size_t end = content.find('\n', start);
    if (end == std::string::npos) end = content.size();
    std::string line = content.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // An empty line ends the reading; lines after it are not processed.
    if (line.empty()) break;
    const auto fields = SplitBackupLine(line);
    // A line with fewer than four fields is not restored and not kept.
    if (!fields) continue;
    const auto& [rootText, keyPath, valueName, valueData] = *fields;
    // Every value goes back as REG_SZ with the text saved in its line, whatever its type was
    // before.
    if (platform::RegWriteString(RootOfText(rootText), keyPath, valueName, valueData, platform::REG_SZ) !=
        platform::ERROR_SUCCESS)
      keep += line + kLineEnd;
  }
  if (batch.Commit() != platform::ERROR_SUCCESS) keep = content;
  // When everything is back the index is deleted. Otherwise only the kept lines are written back
  // and the file is hidden again.
  if (keep.empty()) {
    platform::deleteFile(indexPath);
  } else if (platform::writeWholeFile(indexPath, keep)) {
    platform::setFileAttributes(indexPath, platform::FILE_ATTRIBUTE_HIDDEN);
  }
  return true;
}

std::vector<StartupListRow> CStartProgram::ListEntries() {
  std::vector<StartupListRow> rows;
  OpenRatings();
  for (const std::string& folder : StartupFolders()) {
    for (const platform::FindData& entry : StartupFilesIn(folder)) {
      StartupListRow row;
      row.source = StartupListRow::Source::StartupFolder;
      // Numbers run on across both sources, so a Run value's row number follows the Startup files.
      row.number = static_cast<int>(rows.size()) + 1;
      const Decision decision = RateProgram(entry.name, Decision::SwitchOff);
      // Ticked as Optimize would choose; protected files are listed but left unticked.
      row.ticked = decision == Decision::SwitchOff && lastLevel_ != kLevelProtected;
      row.file = {platform::joinPath(folder, entry.name), entry.name};
      rows.push_back(std::move(row));
    }
  }
  for (const RunKeyPlace& place : RunKeyPlaces()) {
    const auto values = ValuesOf(place.root, place.keyPath);
    if (!values) continue;
    for (const ValueText& value : *values) {
      RunValueJudgement judgement = JudgeRunValue(place.root, place.keyPath, value.name, value.data);
      // Unlisted values take no row, so the numbers stay consecutive.
      if (!judgement.listed) continue;
      StartupListRow row;
      row.source = StartupListRow::Source::RunKey;
      row.number = static_cast<int>(rows.size()) + 1;
      row.ticked = judgement.switchOff;
      row.run = std::move(judgement.entry);
      row.run.rowNumber = std::to_string(row.number);
      row.companyName = std::move(judgement.companyName);
      row.fileDescription = std::move(judgement.fileDescription);
      rows.push_back(std::move(row));
    }
  }
  CloseRatings();
  return rows;
}

void CStartProgram::SwitchOff(const std::vector<StartupListRow>& rows, std::stop_token stop) {
  if (!MayChange() || rows.empty()) return;
  CreateBackupFolders();
  // Opened exclusively, unlike in Optimize.
  std::optional<platform::File> index = OpenBackupIndex(BackupIndexPath(), true);
  for (const StartupListRow& row : rows) {
    // A stop request ends the loop between rows; rows already handled stay switched off.
    if (stop.stop_requested()) break;
    if (row.source == StartupListRow::Source::StartupFolder && row.ticked)
      BackUpAndDeleteStartupFile(row.file.path, row.file.name);
  }
  // The browser is ended at every switch-off, so that what it loads at start is free to go.
  common::TerminateProcessesByFileName(kBrowserProgram);
  // The pause follows ending the browser and comes before any Run value is handled.
  std::this_thread::sleep_for(kBrowserEndPause);
  platform::RegistryBatch batch;  // the values go in one save of each hive, after their lines
  for (const StartupListRow& row : rows) {
    if (stop.stop_requested()) break;
    if (row.source != StartupListRow::Source::RunKey || !row.ticked) continue;
    if (!AppendBackupLine(index, row.run)) continue;
    // As in Optimize, the program is ended after its line is written and before its value is
    // deleted.
    EndProgram(row.run.exeName);
    DeleteRunValue(row.run.rootText, row.run.keyPath, row.run.valueName, row.run.valueData);
  }
  // The batch is committed even after a stop, so values deleted before the stop are saved.
  batch.Commit();
  if (index) index->close();
}

}  // namespace optimization
