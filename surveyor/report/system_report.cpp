/*
 * Collects the eight sections of the system report by reading registry keys, process and module
 * lists and the startup folders, then writes them as one text file. CollectSystemReport builds a
 * Collector whose Run calls one method per section in a fixed collection order, each appending
 * records to a SectionText, and stores each finished text under its section number. The stop token
 * is checked between sections and inside the longer loops, and a stop discards the whole report.
 * The sink hears of each phase, the current key, folder or file, and each finished section. Text
 * puts LengthLine before the sections, and WriteReportFile writes that text to disk.
 */
#include "surveyor/report/system_report.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include "common/registry/well_known_keys.h"
#include "common/system/file_version.h"
#include "common/system/process_api.h"
#include "common/system/windows_version.h"
#include "platform/files.h"
#include "platform/processes.h"
#include "platform/shell_folders.h"
#include "platform/windows_path.h"
#include "surveyor/report/autostart_points.h"
#include "surveyor/report/registry_reading.h"

namespace report {
namespace {

using platform::HKEY_CLASSES_ROOT;
using platform::HKEY_CURRENT_USER;
using platform::HKEY_LOCAL_MACHINE;

namespace keys = common::keys;

constexpr const char* kMachine = keys::kLocalMachineName;
constexpr const char* kUser = keys::kCurrentUserName;
constexpr const char* kReportFolder = "temp";
constexpr const char* kDownloadInformationName = "DownloadInformation";

// The toolbar every browser of the family has: not worth reporting.
constexpr const char* kBuiltInToolbar = "{8E718888-423F-11D2-876E-00A0C9082467}";
// Downloaded controls of the operating system's maker are left out.
constexpr const char* kXmlParserName = "microsoft xml parser";
constexpr const char* kMakersDomain = "microsoft.com";
constexpr const char* kSkippedStartupFile = "desktop.ini";
// Services of these types and above are programs (kernel and file-system drivers are 1 and 2).
constexpr uint32_t kFirstProgramServiceType = 3;
// The services section is written only above the version codes of the 95 family.
constexpr int kHighestWindows95Code = 3;
constexpr int kFieldWidth = 10;

std::string WithoutQuotes(std::string text) {
  // Removes every double quote, including those inside a value's data, so a quoted path in a Run
  // value loses its quotes.
  text.erase(std::remove(text.begin(), text.end(), '"'), text.end());
  return text;
}

// The default value of a registered class, or of its in-process server, as text.
std::string ClassName(const std::string& classId) {
  return DataAsText(ReadValue(HKEY_CLASSES_ROOT, ClassKey(classId), ""));
}
std::string ClassModule(const std::string& classId) {
  return DataAsText(ReadValue(HKEY_CLASSES_ROOT, ClassServerKey(classId), ""));
}

// One section being made: its records and how many there are.
struct SectionText {
  std::string text;
  size_t records = 0;
  // Each record is passed through OneLineRecord and closed by kRecordEnd. Only records added here
  // are counted; text appended directly, such as Startup's empty line, adds bytes but no record.
  void Add(const std::string& record) {
    text += OneLineRecord(record);
    text += kRecordEnd;
    ++records;
  }
};

class Collector {
 public:
  Collector(const ReportSettings& settings, std::stop_token stop, ReportSink& sink)
      : settings_(settings), stop_(std::move(stop)), sink_(sink) {}

  std::optional<SystemReport> Run() {
    // A version code in the settings overrides the machine's, and it decides only whether services
    // are listed.
    const int versionCode = settings_.windowsVersionCode.value_or(common::WindowsVersionCode());
    // Pairs of section number and collector, in collection order. The number, not the place in
    // this list, picks the phase name and the slot in sections.
    const std::vector<std::pair<int, std::function<void(SectionText&)>>> order = {
        {3,
         [&](SectionText& section) {
           // With a version code of 3 or less the services section stays empty, but it is still
           // stored, counted and reported as a row of 0 records.
           if (versionCode > kHighestWindows95Code) Services(section);
         }},
        {1, [&](SectionText& section) { Processes(section); }},
        {2, [&](SectionText& section) { Startup(section); }},
        {4, [&](SectionText& section) { DownloadedControls(section); }},
        {5, [&](SectionText& section) { Modules(section); }},
        {7, [&](SectionText& section) { BrowserExtensions(section); }},
        {6, [&](SectionText& section) { ProductSettings(section); }},
        {8, [&](SectionText& section) { AutostartPoints(section); }},
    };
    static const char* const kPhases[] = {
        "processes", "startup",          "services",           "downloaded controls",
        "modules",   "product settings", "browser extensions", "further autostart points"};
    SystemReport report;
    common::JobCounters counters{.done = 0, .total = kSectionCount};
    // counters.total is eight, so progress reaches 8 of 8 only when every section, even an empty
    // one, has finished.
    for (const auto& [number, collect] : order) {
      if (stop_.stop_requested()) break;
      // For the first pair, number 3, this names the phase "services" (kPhases[2]).
      sink_.Phase(0, kPhases[number - 1]);
      SectionText section;
      collect(section);
      // A section cut short by a stop is dropped rather than stored, and Run returns nullopt
      // below.
      if (stop_.stop_requested()) break;
      report.sections[number - 1] = std::move(section.text);
      // Rows are numbered by collection order: the services row is row 0 although it is section 3.
      sink_.RowAdded(counters.done, {number, section.records, report.sections[number - 1].size()});
      ++counters.done;
      sink_.CountersChanged(counters);
    }
    // Finished is reported once, whether the run completed or was stopped.
    const bool stopped = stop_.stop_requested();
    sink_.Finished({.stopped = stopped});
    if (stopped) return std::nullopt;
    return report;
  }

 private:
  void Services(SectionText& section) {
    const ReadKey services(HKEY_LOCAL_MACHINE, keys::kServices);
    for (const std::string& name : services.SubkeyNames()) {
      if (stop_.stop_requested()) return;
      const std::string keyPath = std::string(keys::kServices) + "\\" + name;
      const ReadKey service(HKEY_LOCAL_MACHINE, keyPath);
      const auto typeData = service.Value("TYPE");
      // A service without a TYPE value, or with one that is not a 32-bit number, is skipped as
      // drivers are.
      const std::optional<uint32_t> type = typeData ? DataAsNumber(*typeData) : std::nullopt;
      if (!type || *type < kFirstProgramServiceType) continue;
      // Fields: the display name with the key name in parentheses, then dependencies, account,
      // start code and image path, each as DataAsText gives it, so a missing value is an empty
      // field.
      section.Add("3" + DataAsText(service.Value("DISPLAYNAME")) + "(" + name + ")|" +
                  DataAsText(service.Value("DEPENDONSERVICE")) + "|" + DataAsText(service.Value("OBJECTNAME")) + "|" +
                  DataAsText(service.Value("START")) + "|" + DataAsText(service.Value("IMAGEPATH")));
    }
  }

  void Processes(SectionText& section) {
    common::CProcessApi api;
    std::vector<common::ProcessRecord> processes;
    if (api.Init(common::ProcessInterface::ToolHelp) == common::kProcessApiNone || !api.ProcessesGet(&processes))
      return;
    for (const common::ProcessRecord& process : processes) {
      if (stop_.stop_requested()) return;
      // A process without a full path is reported as if it ran from the system directory.
      const std::string path =
          process.exePath.empty() ? platform::joinPath(platform::systemDirectory(), process.exeName) : process.exePath;
      sink_.CurrentItem(path);
      common::CVersion version;
      // A file whose version information cannot be read still gets a record, with an empty
      // description.
      section.Add("1" + path + "|" + (version.Read(path) ? version.FileDescription() : std::string()));
    }
  }

  void Startup(SectionText& section) {
    bool listed = false;
    for (const int csidl : {platform::CSIDL_STARTUP, platform::CSIDL_COMMON_STARTUP}) {
      const std::optional<std::string> folder = platform::getSpecialFolderPath(csidl);
      if (!folder) continue;
      sink_.CurrentItem(*folder);
      for (const platform::FindData& file : platform::findFiles(platform::joinPath(*folder, "*.*"))) {
        // Subfolders and desktop.ini, in any letter case, are skipped.
        if ((file.attributes & platform::FILE_ATTRIBUTE_DIRECTORY) ||
            platform::equalsIgnoringCase(file.name, kSkippedStartupFile))
          continue;
        section.Add("2" + platform::joinPath(*folder, file.name));
        listed = true;
      }
    }
    // An empty line parts the startup files from the Run values.
    if (listed) section.text += kRecordEnd;
    for (const auto& [root, rootName] :
         {std::pair{HKEY_LOCAL_MACHINE, kMachine}, std::pair{HKEY_CURRENT_USER, kUser}}) {
      for (const char* keyPath : keys::kAutorunKeys) {
        sink_.CurrentItem(std::string(rootName) + "\\" + keyPath);
        for (const NamedData& value : ReadKey(root, keyPath).Values()) {
          const std::string data = DataAsText(value.data);
          // Values whose text is empty are left out, including data types that DataAsText writes
          // as "".
          if (data.empty()) continue;
          section.Add(WithoutQuotes("2" + std::string(rootName) + "\\" + keyPath + "|" + value.name + "=" + data));
        }
      }
    }
  }

  void DownloadedControls(SectionText& section) {
    sink_.CurrentItem(std::string(kMachine) + "\\" + keys::kCodeStoreDistributionUnits);
    // Each distribution unit's subkey name is used as a class ID to look up its name and module.
    for (const std::string& unit : ReadKey(HKEY_LOCAL_MACHINE, keys::kCodeStoreDistributionUnits).SubkeyNames()) {
      const std::string name = ClassName(unit);
      const std::string codeBase = DataAsText(ReadValue(
          HKEY_LOCAL_MACHINE,
          std::string(keys::kCodeStoreDistributionUnits) + "\\" + unit + "\\" + kDownloadInformationName, "CODEBASE"));
      // Both texts are lower-cased before matching; a unit whose class name holds the parser's
      // name anywhere, or whose code base holds the domain anywhere, is left out.
      if (platform::asciiLowered(name).find(kXmlParserName) != std::string::npos ||
          platform::asciiLowered(codeBase).find(kMakersDomain) != std::string::npos)
        continue;
      // The record ends with a "|", leaving an empty fourth field.
      section.Add("4" + name + "|" + codeBase + "|" + ClassModule(unit) + "|");
    }
  }

  void Modules(SectionText& section) {
    common::CProcessApi api;
    std::vector<common::ProcessRecord> processes;
    if (api.Init(common::ProcessInterface::ProcessStatus) == common::kProcessApiNone || !api.ProcessesGet(&processes))
      return;
    for (const common::ProcessRecord& process : processes) {
      if (stop_.stop_requested()) return;
      std::vector<common::ModuleRecord> modules;
      if (!api.ModulesGet(process.processId, &modules)) continue;  // it ended meanwhile
      sink_.CurrentItem(process.exePath);
      // One record per module, prefixed by the process's executable name, so a module loaded by
      // several processes appears once for each of them.
      for (const common::ModuleRecord& module : modules) section.Add("5" + process.exeName + " : " + module.exePath);
    }
  }

  void BrowserExtensions(SectionText& section) {
    sink_.CurrentItem(std::string(kMachine) + "\\" + keys::kBrowserHelperObjects);
    // Each helper object's subkey name is its class ID, looked up under HKEY_CLASSES_ROOT for its
    // name and module.
    for (const std::string& id : ReadKey(HKEY_LOCAL_MACHINE, keys::kBrowserHelperObjects).SubkeyNames())
      section.Add("7BHO|" + ClassName(id) + "|" + ClassModule(id) + "|" + id);
    sink_.CurrentItem(std::string(kMachine) + "\\" + keys::kInternetExplorerToolbar);
    for (const NamedData& value : ReadKey(HKEY_LOCAL_MACHINE, keys::kInternetExplorerToolbar).Values()) {
      // Toolbars are values, not subkeys: the value name is the class ID, compared with the
      // built-in toolbar's ID in any letter case.
      if (platform::equalsIgnoringCase(value.name, kBuiltInToolbar)) continue;
      section.Add("8" + settings_.toolbarLabel + "|" + ClassName(value.name) + "|" + ClassModule(value.name) + "|" +
                  value.name);
    }
  }

  void ProductSettings(SectionText& section) {
    sink_.CurrentItem(std::string(kUser) + "\\" + keys::kProductSettings);
    // Unlike the Run values, values with empty text are kept here.
    for (const NamedData& value : ReadKey(HKEY_CURRENT_USER, keys::kProductSettings).Values())
      section.Add(WithoutQuotes("6" + std::string(kUser) + "\\" + keys::kProductSettings + "|" + value.name + "=" +
                                DataAsText(value.data)));
  }

  void AutostartPoints(SectionText& section) {
    // The finder reads the Path folders here and keeps its folder listings only for this section.
    const FileRecordFinder finder = FileRecordFinder::ForMachine();
    CollectAutostartPoints(finder, stop_, section.text, section.records,
                           [&](const std::string& location) { sink_.CurrentItem(location); });
  }

  const ReportSettings& settings_;
  std::stop_token stop_;
  ReportSink& sink_;
};

}  // namespace

std::string SystemReport::LengthLine() const {
  std::string line;
  for (size_t index = 0; index < sections.size(); ++index) {
    char field[kFieldWidth + 2];
    // Each length takes ten digits plus a NUL. A section of 123 bytes gives "0000000123", and the
    // whole line is 87 characters before kRecordEnd.
    std::snprintf(field, sizeof field, "%010d", static_cast<int>(sections[index].size()));
    if (index > 0) line += ' ';
    line += field;
  }
  return line + kRecordEnd;
}

std::string SystemReport::Text() const {
  std::string text = LengthLine();
  // Sections are joined with nothing between them; each record already ends with kRecordEnd.
  for (const std::string& section : sections) text += section;
  return text;
}

std::optional<SystemReport> CollectSystemReport(const ReportSettings& settings, std::stop_token stop,
                                                ReportSink& sink) {
  return Collector(settings, std::move(stop), sink).Run();
}

std::string ReportFilePath(const std::string& installDir) {
  return platform::joinPath(platform::joinPath(installDir, kReportFolder), kReportFileName);
}

bool WriteReportFile(const std::string& path, const SystemReport& report) {
  const std::string folder = platform::parentFolder(path);
  // A path with no folder part skips this check. A folder that is missing and cannot be created
  // makes the write fail before the file is touched.
  if (!folder.empty() && !platform::directoryExists(folder) && !platform::createDirectory(folder)) return false;
  // The report file is the program's own: an older one marked read-only is replaced all the same,
  // and a whole new file each time means an older, longer report never leaves its tail behind.
  const uint32_t attributes = platform::getFileAttributes(path);
  // INVALID_FILE_ATTRIBUTES means there is nothing to query yet, so no read-only mark is cleared.
  if (attributes != platform::INVALID_FILE_ATTRIBUTES && (attributes & platform::FILE_ATTRIBUTE_READONLY))
    platform::setFileAttributes(path, attributes & ~platform::FILE_ATTRIBUTE_READONLY);
  if (!platform::writeWholeFile(path, report.Text())) return false;
  // Hidden only keeps the file out of sight; a file system that cannot mark it still has the report.
  platform::setFileAttributes(path, platform::FILE_ATTRIBUTE_HIDDEN);
  return true;
}

}  // namespace report
