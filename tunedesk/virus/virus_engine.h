#pragma once
// The virus engine built from the suite's signature databases: InstallDir\DB\TeskarunAV01.xdb,
// TeskarunAV02.xdb, ... (protected files holding the table virus_info), each row handed to the
// engine as one line of the database kind its type and mode name.
#include <cstddef>
#include <cstdint>
#include <string>

#include "tunedesk/virus/signature_kinds.h"

struct cl_engine;

namespace virus {

// The engine-limits record, set once after a successful build.
struct VirusEngineLimits {
  std::uint64_t maxScanSize = 0;         // data scanned per file, archives included
  std::uint64_t maxFileSize = 0;         // size of a file taken out of an archive (the engine
                                         // applies it to the scanned file itself as well)
  std::uint32_t maxRecursion = 0;        // archive recursion depth
  std::uint32_t maxFiles = 0;            // files scanned inside one archive
  std::uint64_t archiveMemoryLimit = 0;  // 0: off (the engine has no such limit any more)
  bool operator==(const VirusEngineLimits&) const = default;
};
inline constexpr VirusEngineLimits kStandardEngineLimits{104857600, 10485760, 16, 10000, 0};

// The engine applies its file-size and scan-size limits to the scanned file itself too, so with
// the record's values every file over 10 MiB would be passed over unread. The engine is given this
// instead: a file up to 2 GiB, the most the engine reads of one file, is scanned whole. A larger
// file is not handed to the engine at all; the scan counts it as skipped.
inline constexpr std::uint64_t kWholeFileScanLimit = 2147483648ull;

// Database options passed with every row: the engine's standard set (phishing signatures and
// phishing URL checks).
constexpr unsigned kEngineDatabaseOptions = 0x0A;
// The scan option word of every scan: archives, mail, OLE2 documents, HTML, PE executables,
// algorithmic detection, ELF.
constexpr unsigned kEngineScanOptions = 0x2237;

// Highest AV database number looked for.
constexpr int kLastAvDatabaseNumber = 99;
// InstallDir\DB\TeskarunAVnn.xdb
std::string AvDatabasePath(const std::string& installDir, int number);

enum class ScanVerdict { Clean, Infected, Error };

struct ScanOutcome {
  ScanVerdict verdict = ScanVerdict::Error;
  std::string virusName;  // as the engine reports it, for Infected
  int engineCode = 0;     // the engine's result code
};

// A built engine (or none). Owned by the caller of LoadVirusEngine; freed with it.
class VirusEngine {
 public:
  VirusEngine() = default;
  ~VirusEngine();
  VirusEngine(VirusEngine&& other) noexcept;
  VirusEngine& operator=(VirusEngine&& other) noexcept;
  VirusEngine(const VirusEngine&) = delete;
  VirusEngine& operator=(const VirusEngine&) = delete;

  bool IsBuilt() const { return engine_ != nullptr; }

  // The largest file the engine reads whole: kWholeFileScanLimit, or the engine's own ceiling where
  // that is lower (it keeps its size limits just under 2 GiB). 0 without a built engine. A larger
  // file handed to the engine would be answered clean unread: callers pass it over as skipped.
  std::uint64_t WholeFileLimit() const;

  // Scans an open file (a host descriptor, read from its current position to the end) with the
  // scan option word. `name` only labels the engine's own messages. Without a built engine every
  // file answers Error: nothing is ever found.
  ScanOutcome Scan(int descriptor, const std::string& name, unsigned scanOptions = kEngineScanOptions) const;
  // Scans a whole file's bytes held in memory, with the same signatures, limits and option word:
  // the same outcome as scanning the file's descriptor, without the engine reading and mapping the
  // file itself. `bytes` must be the entire file, not a part of it.
  ScanOutcome Scan(const void* bytes, std::size_t length, const std::string& name,
                   unsigned scanOptions = kEngineScanOptions) const;

 private:
  friend class EngineBuilder;
  explicit VirusEngine(cl_engine* engine) : engine_(engine) {}
  cl_engine* engine_ = nullptr;
};

// One row of virus_info, with the AV database file it came from.
struct SignatureRow {
  int fileNumber = 0;
  int idx = 0;
  int type = 0;
  int mode = 0;
  std::string signature;
};

// What a caller sees of a load. The defaults are the main program's.
class VirusLoadObserver {
 public:
  virtual ~VirusLoadObserver() = default;
  // A row whose type names no kind: the row is skipped. Default: the message box
  // "알수없는 AVDB 형식 입니다." with an OK button.
  virtual void UnknownKind(const SignatureRow& row);
  // A row the engine did not take (malformed, or more than one line). Default: nothing.
  virtual void RowRejected(const SignatureRow& row, SignatureKind kind) {}
  // Asked before each AV database file and before the build; true ends loading there without a
  // build (the agent's stop). Default: never.
  virtual bool LoadingCancelled() { return false; }
};

// The unknown-kind message of the main program.
extern const char* const kUnknownAvdbFormatText;

struct VirusLoadReport {
  int databaseFiles = 0;      // AV database files read
  int rowsLoaded = 0;         // rows the engine took
  int signatures = 0;         // of those, the rows that can find something (DetectsFiles): without any,
                              // no engine is built
  int rowsRejected = 0;       // rows the engine refused
  int rowsUnknown = 0;        // rows of no known kind
  int rowsWithoutEffect = 0;  // ignore rows that name another database or line
  // Why there is no built engine: "Database initialization error: <engine text>" for a failed build
  // (also when there was no row at all), "no usable signature: ..." when no row that finds anything
  // was taken, or the database or file error that ended loading.
  std::string error;
};

// Loads every AV database file of InstallDir, builds the engine and, after a successful build,
// sets `limits` to kStandardEngineLimits (recursion and file count applied to the engine, the
// sizes raised to kWholeFileScanLimit). Never raises: every failure ends
// with an engine that is not built (it finds nothing) and the reason in report.error, leaving
// `limits` as it was. The engine's temporary database files are gone when this returns.
VirusEngine LoadVirusEngine(const std::string& installDir, VirusEngineLimits& limits,
                            VirusLoadObserver* observer = nullptr, VirusLoadReport* report = nullptr);

}  // namespace virus
