// teskarun-xdb: the administrator's command for the suite's protected database files.
#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/command_line/command_line.h"
#include "common/protected_db/protected_db.h"
#include "common/protected_db/protected_file.h"
#include "common/protected_db/protected_file_lock.h"
#include "common/protected_db/protection_key.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/windows_path.h"
#include "tools/teskarun-prefix/prefix_choice.h"

namespace {

namespace fs = std::filesystem;
using common::UsageError;

// Exit statuses. kInUse shares its value with the status the usage text gives for wrong usage.
constexpr int kSuccess = 0;
constexpr int kFailure = 1;
constexpr int kInUse = 2;  // refused like wrong usage: nothing was tried

// Printed by --help. The options it names are those ParseOptions declares.
const char* const kUsage = R"(Usage:
  teskarun-xdb unprotect [--pass PHRASE] [--prefix DIR] IN OUT
  teskarun-xdb protect [--pass PHRASE] [--prefix DIR] IN OUT
  teskarun-xdb sql [--pass PHRASE] [--plain] [--write [--create]] [--prefix DIR] FILE STATEMENT...
  teskarun-xdb --help

Commands:
  unprotect   Decipher the protected file IN and write the file it holds to OUT.
  protect     Protect the file IN into OUT. OUT is replaced only once the new file is complete.
  sql         Run the SQL statements on the database FILE (each argument may hold several
              statements). Result rows are printed one per line, fields separated by tabs;
              NULL prints as an empty field, a blob as X'<hex>'. ATTACH and VACUUM INTO are
              refused (the suite's databases remove a file attached to them), and so is a
              transaction the statements leave open.

Options:
  --pass PHRASE  Use this pass phrase (Base64) instead of the system's own. Other users of the
                 machine can see command lines: prefer the environment variable
                 TESKARUN_DB_PASSPHRASE, which replaces the system's own pass phrase.
  --plain        sql: FILE is a plain database, not a protected file. Changes take effect as each
                 statement runs.
  --write        sql: allow statements that change the database. A protected FILE is protected
                 back after the last statement, and only when every statement succeeded. While
                 the statements run, other programs of the suite cannot change FILE; one that
                 has it open for changes is waited for up to 10 seconds. Changes that cannot be
                 written back are kept in a pending copy (the message says where), which the
                 next opening of FILE for changes takes up.
  --create       sql with --write: create FILE when it does not exist.
  --prefix DIR   The machine whose Windows paths and temporary folder are used: the one in DIR
                 instead of the one in $WINEPREFIX.
  --help         Show this text.

Paths are host paths or Windows paths of the machine in $WINEPREFIX (default ~/.wine), also
written \\?\C:\... . OUT, and a FILE made by --create, must be a regular file or not exist, with
a name Windows allows (no device name such as CON or NUL, no dot or blank at the end).
Exit status: 0 success, 1 failure, 2 wrong usage, an unusable pass phrase, or FILE or OUT in use
by another program of the suite.
)";

// The first free word becomes command and the rest become arguments. An empty passPhrase means the
// configured pass phrase is used.
struct Options {
  std::string command;
  std::vector<std::string> arguments;
  std::optional<std::string> passPhrase;
  bool plain = false;
  bool write = false;
  bool create = false;
  bool help = false;
  std::optional<std::string> prefix;
};

// Errors that exit with kFailure, kept apart from UsageError, which main reports as wrong usage.
struct Failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

Options ParseOptions(int argc, char** argv) {
  common::CommandLine line(true);
  line.Flag("--help").Flag("--plain").Flag("--write").Flag("--create").Valued("--pass", "a pass phrase");
  line.Valued("--prefix", "a folder");
  line.Read(argc, argv);
  Options options;
  if (!line.Words().empty()) {
    options.command = line.Words().front();
    options.arguments.assign(line.Words().begin() + 1, line.Words().end());
  }
  options.help = line.Has("--help");
  options.plain = line.Has("--plain");
  options.write = line.Has("--write");
  options.create = line.Has("--create");
  options.prefix = line.Value("--prefix");
  // Every --pass given is checked, so one unusable phrase fails even when a later one is good. The
  // last --pass wins.
  for (const auto& [option, value] : line.Given()) {
    if (option != "--pass") continue;
    if (const std::string problem = common::PassPhraseProblem(value); !problem.empty())
      throw UsageError("--pass is not a usable pass phrase: " + problem);
    options.passPhrase = value;
  }
  return options;
}

// A path of the suite: Windows paths (also in the "\\?\" and "\??\" forms) and absolute host
// paths as given, relative host paths made absolute (the suite's paths never are relative).
std::string SuitePath(const std::string& path) {
  const bool windowsPath =
      (path.size() >= 2 && path[1] == ':') || path.rfind("\\\\?\\", 0) == 0 || path.rfind("\\??\\", 0) == 0;
  if (windowsPath || (!path.empty() && path.front() == '/')) return path;
  return fs::absolute(path).lexically_normal().string();
}

// An empty why falls back to the usual causes of a deciphering failure.
std::string UnreadableMessage(const std::string& path, const std::string& why) {
  return path + " could not be deciphered: " +
         (why.empty() ? std::string("wrong pass phrase, or a damaged or unprotected file") : why);
}

// A file the command is to write: only a regular file is replaced (a device, a FIFO or a folder
// in its place is never written over), and a new one needs a name Windows would make.
void CheckOutput(const std::string& path, const char* what) {
  // A missing file is allowed, but only its leaf name is checked against Windows naming rules.
  switch (platform::entryKind(path)) {
    case platform::EntryKind::File: return;
    case platform::EntryKind::Missing:
      if (const std::string problem = platform::fileNameProblem(platform::leafName(path)); !problem.empty())
        throw Failure(std::string(what) + " " + path + " cannot be made: " + problem);
      return;
    // Covers folders, devices, FIFOs and every other kind that is not a regular file.
    default: throw Failure(std::string(what) + " " + path + " is not a regular file; only a regular file is replaced");
  }
}

// The IN and OUT of protect and unprotect, which take no option but --pass.
std::pair<std::string, std::string> InAndOut(const Options& options) {
  // This is checked before --plain, --write and --create are looked at, so a wrong count is
  // reported first.
  if (options.arguments.size() != 2) throw UsageError(options.command + " needs IN and OUT");
  if (options.plain || options.write || options.create)
    throw UsageError("--plain, --write and --create belong to the sql command");
  return {SuitePath(options.arguments[0]), SuitePath(options.arguments[1])};
}

// OUT is checked before anything is deciphered. The final kFailure is reached only for an outcome
// outside the cases listed.
int RunUnprotect(const Options& options) {
  const auto [in, out] = InAndOut(options);
  CheckOutput(out, "OUT");
  std::string why;
  switch (common::UnprotectFile(in, out, options.passPhrase, why)) {
    case common::UnprotectOutcome::Written: return kSuccess;
    case common::UnprotectOutcome::Missing: throw Failure(in + ": no such file");
    case common::UnprotectOutcome::NotDeciphered: throw Failure(UnreadableMessage(in, why));
    case common::UnprotectOutcome::DestinationNotWritten: throw Failure("cannot write " + out);
  }
  return kFailure;
}

int RunProtect(const Options& options) {
  const auto [in, out] = InAndOut(options);
  CheckOutput(out, "OUT");
  // OUT is replaced: no program of the suite may be holding its content to write it back later.
  common::ProtectedFileLock lock(out);
  // The lock, taken before this call, lives until the function returns, so it covers the whole
  // replacement of OUT.
  switch (common::ProtectFile(in, out, options.passPhrase)) {
    case common::ProtectOutcome::Protected: return kSuccess;
    case common::ProtectOutcome::SourceUnreadable: throw Failure(in + ": no such file, or it cannot be read");
    case common::ProtectOutcome::ArchiveNotBuilt: throw Failure("cannot archive " + in);
    case common::ProtectOutcome::NotWritten: throw Failure("cannot write " + out);
    case common::ProtectOutcome::NotReplaced: throw Failure("cannot replace " + out);
    case common::ProtectOutcome::TooLarge:
      throw Failure(in + " compresses too well to be protected: its protected file would be refused when read");
    case common::ProtectOutcome::PassPhraseRefused: throw Failure(*common::ConfiguredPassPhraseProblem());
  }
  return kFailure;
}

// NULL gives an empty string, and a blob gives uppercase hex, for example bytes 0x01 0xAB as
// "X'01AB'". Integers, floats and text all go through sqlite3_column_text. The byte count is read
// after it, so text with embedded NULs is kept whole.
std::string FieldText(sqlite3_stmt* statement, int column) {
  switch (sqlite3_column_type(statement, column)) {
    case SQLITE_NULL: return {};
    case SQLITE_BLOB: {
      const auto* bytes = static_cast<const unsigned char*>(sqlite3_column_blob(statement, column));
      std::string text = "X'";
      char hex[3];
      for (int i = 0; i < sqlite3_column_bytes(statement, column); ++i) {
        // Three bytes hold two hex digits and the terminating NUL.
        std::snprintf(hex, sizeof hex, "%02X", bytes[i]);
        text += hex;
      }
      return text + "'";
    }
    default: {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
      return std::string(text, sqlite3_column_bytes(statement, column));
    }
  }
}

// The engine's message and the statement it is about (cut short when long).
std::string SqlError(sqlite3* db, std::string_view statement) {
  // Only the first 200 characters of the statement appear, with "..." when more were cut.
  constexpr size_t kShown = 200;
  std::string shown(statement.substr(0, kShown));
  if (statement.size() > kShown) shown += "...";
  return std::string("SQL error: ") + sqlite3_errmsg(db) + " (in: " + shown + ")";
}

// Why the authorizer refused the last statement; empty when it did not.
std::string refusal;

// The storage rules open every attached database for deletion when it is detached, so an ATTACH
// (and VACUUM INTO, which attaches its target) would remove the file it names. A plain VACUUM
// attaches an unnamed temporary database, which is allowed.
int Authorize(void*, int action, const char* name, const char*, const char*, const char*) {
  // For SQLITE_ATTACH the name argument is the file being attached. An empty name is the temporary
  // database a plain VACUUM uses, and every other action is allowed. refusal lets the caller show
  // this reason instead of the engine's generic message.
  if (action != SQLITE_ATTACH || (name != nullptr && *name == '\0')) return SQLITE_OK;
  refusal = "ATTACH and VACUUM INTO are refused: the suite's databases remove a file attached to them";
  return SQLITE_DENY;
}

// Runs every statement of one argument, printing its rows.
void RunStatements(sqlite3* db, const std::string& sql, bool mayChange) {
  // sqlite3_prepare_v2 sets next to the text after each statement, so "SELECT 1; SELECT 2" is
  // prepared in two rounds. The loop ends at the string's NUL.
  const char* next = sql.c_str();
  while (*next != '\0') {
    sqlite3_stmt* statement = nullptr;
    const char* start = next;
    // Cleared before each statement, so an earlier refusal is never reported for a later
    // statement.
    refusal.clear();
    if (sqlite3_prepare_v2(db, start, -1, &statement, &next) != SQLITE_OK)
      throw Failure(refusal.empty() ? SqlError(db, start) : refusal);
    // next has already moved past the blank or comment, so the loop still advances.
    if (statement == nullptr) continue;  // only blanks or a comment
    // The statement is finalized on every way out of this round, throws included.
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> owned(statement, sqlite3_finalize);
    // The check comes before any step, so without --write a changing statement never runs. The
    // message quotes its text from start to next.
    if (!mayChange && !sqlite3_stmt_readonly(statement))
      throw Failure("the statement would change the database (add --write to keep changes): " +
                    std::string(start, next));
    int result;
    while ((result = sqlite3_step(statement)) == SQLITE_ROW) {
      const int columns = sqlite3_column_count(statement);
      std::string line;
      for (int column = 0; column < columns; ++column) {
        if (column > 0) line += '\t';
        line += FieldText(statement, column);
      }
      // Rows are printed as they are stepped, so rows printed before a failure stay printed.
      std::cout << line << '\n';
    }
    // An authorizer refusal at run time is reported in place of the engine's message.
    if (result != SQLITE_DONE) throw Failure(refusal.empty() ? SqlError(db, std::string(start, next)) : refusal);
  }
}

// Checks usage and FILE, then opens it, protected unless --plain. It then checks the deciphering
// outcome, installs the authorizer and runs each argument's statements. A write saves the result
// only when nothing failed.
int RunSql(const Options& options) {
  if (options.arguments.size() < 2) throw UsageError("sql needs FILE and at least one STATEMENT");
  if (options.create && !options.write) throw UsageError("--create needs --write");
  const std::string file = SuitePath(options.arguments[0]);
  if (!platform::fileExists(file) && !options.create)
    throw Failure(file + ": no such file (add --write --create to make it)");
  // Applies to reading as well: FILE must be a regular file, or missing with --create.
  CheckOutput(file, "FILE");

  common::CProtectedDB database(file, options.write, !options.plain, options.passPhrase);
  if (const auto& pending = database.TakenUpPendingCopy())
    std::cerr << "teskarun-xdb: taking up the changes an earlier write-back of " << file << " kept in " << *pending
              << '\n';
  switch (database.LastUnprotectOutcome()) {
    case common::UnprotectOutcome::Written:
    // Missing can only get here with --create, since a missing FILE was refused above otherwise.
    case common::UnprotectOutcome::Missing: break;
    case common::UnprotectOutcome::NotDeciphered:
      // Discarded before throwing, as on every later failure.
      database.Discard();
      throw Failure(UnreadableMessage(file, database.LastUnprotectProblem()));
    case common::UnprotectOutcome::DestinationNotWritten:
      database.Discard();
      throw Failure("cannot write the working copy of " + file);
  }
  sqlite3* db = database.Database().Handle();
  // Installed after opening, so the authorizer judges only the statements given on the command
  // line.
  sqlite3_set_authorizer(db, Authorize, nullptr);
  try {
    // arguments[0] is FILE; each later argument may hold several statements. Only with --write may
    // they change the database.
    for (size_t i = 1; i < options.arguments.size(); ++i) RunStatements(db, options.arguments[i], options.write);
    // Closing would roll it back without a word: the statements' changes would be lost.
    if (!sqlite3_get_autocommit(db))
      throw Failure("the statements leave a transaction open (BEGIN without COMMIT or ROLLBACK)" +
                    std::string(options.write ? "; nothing is written back" : ""));
  } catch (...) {
    database.Discard();  // a protected file takes all the changes or none
    throw;
  }
  std::cout.flush();
  // Only --write saves; a read-only run never calls Save.
  if (options.write) database.Save(false);
  return kSuccess;
}

}  // namespace

// Maps errors to exit statuses: UsageError through ShowUsageError, ProtectedFileInUse to kInUse,
// and any other exception to kFailure.
int main(int argc, char** argv) {
  try {
    const Options options = ParseOptions(argc, argv);
    if (options.help) {
      std::cout << kUsage;
      return kSuccess;
    }
    if (options.command.empty()) throw UsageError("no command given");
    // Kept for the rest of the try block, so the prefix choice spans the whole command.
    const prefixtool::PrefixOption chosen(options.prefix, false);
    // Without --pass, the configured pass phrase is checked up front, so an unusable one fails as
    // wrong usage before any file is touched.
    if (!options.passPhrase) {
      if (const std::optional<std::string> problem = common::ConfiguredPassPhraseProblem()) throw UsageError(*problem);
    }
    if (options.command == "unprotect") return RunUnprotect(options);
    if (options.command == "protect") return RunProtect(options);
    if (options.command == "sql") return RunSql(options);
    throw UsageError("unknown command " + options.command);
  } catch (const UsageError& error) {
    return common::ShowUsageError("teskarun-xdb", error, nullptr);
  } catch (const common::ProtectedFileInUse& error) {
    std::cerr << "teskarun-xdb: " << error.what() << " (waited " << common::kProtectedFileLockWait.count()
              << " seconds)\n";
    return kInUse;
  } catch (const std::exception& error) {
    std::cerr << "teskarun-xdb: " << error.what() << '\n';
    const std::string text = error.what();
    // These two texts come from looking up the temporary folder, so a hint about the prefix's
    // temporary folder is added.
    if (text == "GetTempPath Fail" || text == "GetTempFileName Fail")
      std::cerr << "(working copies go to the temporary folder of the machine in $WINEPREFIX: does it exist?)\n";
    return kFailure;
  }
}
