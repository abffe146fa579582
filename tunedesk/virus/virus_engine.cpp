#include "tunedesk/virus/virus_engine.h"

#include <clamav.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <vector>

#include "common/message_box.h"
#include "common/protected_db/protected_db.h"
#include "common/protected_db/working_folders.h"
#include "platform/atomic_file.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace virus {

const char* const kUnknownAvdbFormatText = "알수없는 AVDB 형식 입니다.";

namespace {

// Bits of the scan option word and the engine's options they stand for.
constexpr unsigned kScanArchive = 0x1, kScanMail = 0x2, kScanOle2 = 0x4, kScanHtml = 0x10, kScanPe = 0x20,
                   kScanAlgorithmic = 0x200, kScanElf = 0x2000;

cl_scan_options EngineScanOptions(unsigned word) {
  cl_scan_options options{};
  if (word & kScanArchive) options.parse |= CL_SCAN_PARSE_ARCHIVE;
  if (word & kScanMail) options.parse |= CL_SCAN_PARSE_MAIL;
  if (word & kScanOle2) options.parse |= CL_SCAN_PARSE_OLE2;
  if (word & kScanHtml) options.parse |= CL_SCAN_PARSE_HTML;
  if (word & kScanPe) options.parse |= CL_SCAN_PARSE_PE;
  if (word & kScanElf) options.parse |= CL_SCAN_PARSE_ELF;
  if (word & kScanAlgorithmic) options.general |= CL_SCAN_GENERAL_HEURISTICS;
  return options;
}

// The engine's messages go nowhere: the suite keeps no log, and a malformed row is reported
// through the load observer instead.
void DropEngineMessage(enum cl_msg, const char*, const char*, void*) {}

// The library is initialised once per process, before the first engine.
cl_error_t InitialiseEngineLibrary() {
  static std::once_flag once;
  static cl_error_t result = CL_SUCCESS;
  std::call_once(once, [] {
    cl_set_clcb_msg(DropEngineMessage);
    result = cl_init(CL_INIT_DEFAULT);
  });
  return result;
}

std::string InitialisationError(cl_error_t code) {
  return std::string("Database initialization error: ") + cl_strerror(code);
}

// A database file for the engine, holding some rows, under a unique name in the temporary folder
// with the extension of their kind. Removed when this object ends, whatever happens meanwhile.
class TemporaryDatabaseFile {
 public:
  TemporaryDatabaseFile(std::string_view extension, const std::string& content) {
    const std::optional<std::string> folder = common::TemporaryFolder();
    if (!folder) throw std::runtime_error("GetTempPath Fail");
    std::optional<std::string> reserved = platform::getTempFileName(*folder, "");
    if (!reserved) throw std::runtime_error("GetTempFileName Fail");
    reservedPath_ = std::move(*reserved);
    path_ = reservedPath_ + std::string(extension);
    // The reserved name keeps the number taken while the file carries its extension. The file
    // lives only while the engine loads: it need not wait for the disk.
    {
      platform::DeferredFlushes noWaitForTheDisk;
      if (!platform::writeWholeFile(reservedPath_, content) || !platform::moveFile(reservedPath_, path_)) {
        // No object, so no destructor: the reserved name goes here.
        platform::deleteFile(reservedPath_);
        throw std::runtime_error("cannot write the engine database file " + path_);
      }
    }
    const std::optional<std::filesystem::path> host = platform::toHostPath(path_);
    if (!host) {
      platform::deleteFile(path_);
      throw std::runtime_error("cannot write the engine database file " + path_);
    }
    hostPath_ = host->string();
  }
  ~TemporaryDatabaseFile() {
    platform::deleteFile(path_);
    platform::deleteFile(reservedPath_);
  }
  TemporaryDatabaseFile(const TemporaryDatabaseFile&) = delete;
  TemporaryDatabaseFile& operator=(const TemporaryDatabaseFile&) = delete;

  const std::string& hostPath() const { return hostPath_; }

 private:
  std::string reservedPath_;
  std::string path_;
  std::string hostPath_;
};

bool IsOneLine(const std::string& signature) { return signature.find_first_of("\r\n") == std::string::npos; }

}  // namespace

std::string AvDatabasePath(const std::string& installDir, int number) {
  char name[32];
  std::snprintf(name, sizeof name, "\\DB\\TeskarunAV%02d.xdb", number);
  return installDir + name;
}

VirusEngine::~VirusEngine() {
  if (engine_) cl_engine_free(engine_);
}

VirusEngine::VirusEngine(VirusEngine&& other) noexcept : engine_(other.engine_) { other.engine_ = nullptr; }

VirusEngine& VirusEngine::operator=(VirusEngine&& other) noexcept {
  if (this != &other) {
    if (engine_) cl_engine_free(engine_);
    engine_ = other.engine_;
    other.engine_ = nullptr;
  }
  return *this;
}

std::uint64_t VirusEngine::WholeFileLimit() const {
  if (!engine_) return 0;
  int error = CL_SUCCESS;
  const long long fileSize = cl_engine_get_num(engine_, CL_ENGINE_MAX_FILESIZE, &error);
  if (error != CL_SUCCESS || fileSize <= 0) return 0;
  const long long scanSize = cl_engine_get_num(engine_, CL_ENGINE_MAX_SCANSIZE, &error);
  if (error != CL_SUCCESS || scanSize <= 0) return 0;
  return static_cast<std::uint64_t>(std::min(fileSize, scanSize));
}

namespace {

ScanOutcome OutcomeOf(cl_error_t code, const char* virusName) {
  ScanOutcome outcome;
  outcome.engineCode = code;
  if (code == CL_VIRUS) {
    outcome.verdict = ScanVerdict::Infected;
    outcome.virusName = virusName ? virusName : "";
  } else if (code == CL_CLEAN) {
    outcome.verdict = ScanVerdict::Clean;
  }
  return outcome;
}

ScanOutcome WithoutEngine() {
  ScanOutcome outcome;
  outcome.engineCode = CL_ENULLARG;
  return outcome;
}

}  // namespace

ScanOutcome VirusEngine::Scan(int descriptor, const std::string& name, unsigned scanOptions) const {
  if (!engine_) return WithoutEngine();
  cl_scan_options options = EngineScanOptions(scanOptions);
  const char* virusName = nullptr;
  unsigned long scanned = 0;
  const cl_error_t code = cl_scandesc(descriptor, name.c_str(), &virusName, &scanned, engine_, &options);
  return OutcomeOf(code, virusName);
}

ScanOutcome VirusEngine::Scan(const void* bytes, std::size_t length, const std::string& name,
                              unsigned scanOptions) const {
  if (!engine_) return WithoutEngine();
  cl_fmap_t* map = cl_fmap_open_memory(bytes, length);
  if (!map) return OutcomeOf(CL_EMEM, nullptr);
  cl_scan_options options = EngineScanOptions(scanOptions);
  const char* virusName = nullptr;
  unsigned long scanned = 0;
  const cl_error_t code = cl_scanmap_callback(map, name.c_str(), &virusName, &scanned, engine_, &options, nullptr);
  ScanOutcome outcome = OutcomeOf(code, virusName);  // the name lives in the engine, not the map
  cl_fmap_close(map);
  return outcome;
}

void VirusLoadObserver::UnknownKind(const SignatureRow&) {
  common::MessageBoxes().Show(kUnknownAvdbFormatText, "", common::MB_OK);
}

// Hands the rows to the engine in order: each run of consecutive rows of one kind becomes one
// database file, loaded before the next run, so ignore rows act only on the rows after them.
class EngineBuilder {
 public:
  EngineBuilder(VirusLoadObserver& observer, VirusLoadReport& report) : observer_(observer), report_(report) {}
  ~EngineBuilder() {
    if (engine_) cl_engine_free(engine_);
  }
  EngineBuilder(const EngineBuilder&) = delete;
  EngineBuilder& operator=(const EngineBuilder&) = delete;

  void Add(const SignatureRow& row) {
    const std::optional<SignatureKind> kind = SignatureKindOf(row.type, row.mode);
    if (!kind) {
      ++report_.rowsUnknown;
      observer_.UnknownKind(row);
      return;
    }
    if (*kind == SignatureKind::IgnoreList && !IgnoreRowCanTakeEffect(row.signature)) {
      ++report_.rowsWithoutEffect;
      return;
    }
    if (!IsOneLine(row.signature)) {
      Flush();  // the rows before it are reported first
      Reject(row, *kind);
      return;
    }
    if (!run_.empty() && runKind_ != *kind) Flush();
    runKind_ = *kind;
    // The run is kept as the database file's text, a row a line, with where each row stands in it:
    // its rows are needed again only when the engine refuses the file.
    run_.push_back({row.fileNumber, row.idx, row.type, row.mode, runText_.size(), row.signature.size()});
    runText_ += row.signature;
    runText_ += '\n';
  }

  // Loads the rows still held; the build follows.
  void Flush() {
    if (run_.empty()) return;
    std::vector<HeldRow> run;
    run.swap(run_);
    std::string text;
    text.swap(runText_);
    if (Load(text)) {
      Loaded(static_cast<int>(run.size()));
      return;
    }
    // The engine refuses a whole file for one bad line, having taken the lines before it: load
    // each row alone, so that exactly the bad ones stay out (a row taken twice changes nothing).
    if (run.size() == 1) {
      Reject(RowOf(run.front(), text), runKind_);
      return;
    }
    for (const HeldRow& row : run) {
      if (Load(text.substr(row.offset, row.length + 1)))
        Loaded(1);
      else
        Reject(RowOf(row, text), runKind_);
    }
  }

  // Builds the engine and hands it over; a failure raises "Database initialization error: ...".
  VirusEngine Build(const VirusEngineLimits& limits) {
    const cl_error_t code = engine_ ? cl_engine_compile(engine_) : CL_ENULLARG;
    if (code != CL_SUCCESS) throw std::runtime_error(InitialisationError(code));
    // An engine that can find nothing would answer every file clean: it is no engine.
    if (report_.signatures == 0) {
      throw std::runtime_error("no usable signature: of " + std::to_string(RowsRead()) + " rows, " +
                               std::to_string(report_.rowsRejected) + " refused by the engine, " +
                               std::to_string(report_.rowsUnknown) + " of no known kind, none that detects anything");
    }
    // The record's sizes would make the engine pass over every file larger than them (it reports
    // such a file clean); a file the scan hands over is read whole.
    const auto whole = static_cast<long long>(std::max<std::uint64_t>(kWholeFileScanLimit, limits.maxScanSize));
    cl_engine_set_num(engine_, CL_ENGINE_MAX_SCANSIZE, whole);
    cl_engine_set_num(engine_, CL_ENGINE_MAX_FILESIZE,
                      static_cast<long long>(std::max<std::uint64_t>(kWholeFileScanLimit, limits.maxFileSize)));
    cl_engine_set_num(engine_, CL_ENGINE_MAX_RECURSION, limits.maxRecursion);
    cl_engine_set_num(engine_, CL_ENGINE_MAX_FILES, limits.maxFiles);
    VirusEngine built(engine_);
    engine_ = nullptr;
    return built;
  }

 private:
  // A row of the run held: its fields, and its signature as the bytes of the run's text from
  // offset (the line's end follows them).
  struct HeldRow {
    int fileNumber = 0;
    int idx = 0;
    int type = 0;
    int mode = 0;
    size_t offset = 0;
    size_t length = 0;
  };
  static SignatureRow RowOf(const HeldRow& row, const std::string& text) {
    return {row.fileNumber, row.idx, row.type, row.mode, text.substr(row.offset, row.length)};
  }

  // Loads a database file of this text, rows of the run's kind a line each.
  bool Load(const std::string& content) {
    if (!engine_) {
      const cl_error_t initialised = InitialiseEngineLibrary();
      if (initialised != CL_SUCCESS) throw std::runtime_error(InitialisationError(initialised));
      engine_ = cl_engine_new();
      if (!engine_) throw std::runtime_error(InitialisationError(CL_EMEM));
    }
    TemporaryDatabaseFile file(DatabaseExtension(runKind_), content);
    unsigned int signatures = 0;
    // Loaded as official signatures: detected names carry no ".UNOFFICIAL" suffix.
    return cl_load(file.hostPath().c_str(), engine_, &signatures, kEngineDatabaseOptions | CL_DB_OFFICIAL) ==
           CL_SUCCESS;
  }

  void Loaded(int rows) {
    report_.rowsLoaded += rows;
    if (DetectsFiles(runKind_)) report_.signatures += rows;
  }
  int RowsRead() const {
    return report_.rowsLoaded + report_.rowsRejected + report_.rowsUnknown + report_.rowsWithoutEffect;
  }

  void Reject(const SignatureRow& row, SignatureKind kind) {
    ++report_.rowsRejected;
    observer_.RowRejected(row, kind);
  }

  VirusLoadObserver& observer_;
  VirusLoadReport& report_;
  cl_engine* engine_ = nullptr;
  std::vector<HeldRow> run_;
  std::string runText_;  // the database file of the run so far
  SignatureKind runKind_ = SignatureKind::Body;
};

VirusEngine LoadVirusEngine(const std::string& installDir, VirusEngineLimits& limits, VirusLoadObserver* observer,
                            VirusLoadReport* report) {
  VirusLoadObserver defaultObserver;
  VirusLoadReport localReport;
  VirusLoadObserver& seen = observer ? *observer : defaultObserver;
  VirusLoadReport& counted = report ? *report : localReport;
  counted = {};
  try {
    // A gap in the numbers ends the sequence. Read-only working copies vanish with their objects.
    std::vector<std::unique_ptr<common::CProtectedDB>> files;
    for (int number = 1; number <= kLastAvDatabaseNumber; ++number) {
      const std::string path = AvDatabasePath(installDir, number);
      if (!platform::fileExists(path)) break;
      files.push_back(std::make_unique<common::CProtectedDB>(path, false));
    }
    EngineBuilder builder(seen, counted);
    for (size_t at = 0; at < files.size(); ++at) {
      if (seen.LoadingCancelled()) return {};
      CppSQLite3Query rows = files[at]->Database().ExecuteQuery("SELECT idx, type, mode, signature FROM virus_info;");
      ++counted.databaseFiles;
      while (!rows.IsEof()) {
        builder.Add(
            {static_cast<int>(at + 1), rows.GetInt(0), rows.GetInt(1, 0), rows.GetInt(2, 0), rows.GetString(3, "")});
        rows.NextRow();
      }
    }
    builder.Flush();
    if (seen.LoadingCancelled()) return {};
    VirusEngine engine = builder.Build(kStandardEngineLimits);
    limits = kStandardEngineLimits;
    return engine;
  } catch (const CppSQLite3Exception& error) {
    counted.error = error.Message();
  } catch (const std::exception& error) {
    counted.error = error.what();
  }
  return {};
}

}  // namespace virus
