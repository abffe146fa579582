// teskarun-spyware on a generated machine: detection over a spyware database of many programs, and
// the removal of a large folder (each file copied encrypted into the quarantine and recorded before
// it goes) and its restore, against tar archiving the folder and removing it, and extracting it.
//
//   bench_spyware [--programs P] [--files N] [--keep] [--work DIR] [--tool PATH] [--dump DIR]
//
// The machine is generated under DIR (default /tmp/teskar-spyware-bench): a spyware database of P
// programs (default 20,000), each with three file rules and three registry rules of which one
// program in a hundred is present, and one folder of N files of 4 KiB (default 2,000) found by a
// program of its own. Removed at the end unless --keep.
//
// The folder is written to the disk (sync) before each timed removal, the peer's and the suite's:
// a trace folder lies on the disk, and removing files whose data never reached it costs a file
// system far less (no blocks to free, which on a disk mounted with discard is a request to the
// device per file), so either side would otherwise be timed on a different folder.
//
// The removal's figure is its ratio to the peer, in processor time and in wall time (the wall time of
// deleting files on a disk mounted with discard swings with the device), with the load average.
//
// --tool runs another build of teskarun-spyware on the same machine; --dump writes what the
// removal and the restore left (the backup rows, the hives, the machine's files) into DIR, with the
// run's times and the copies' random names left out, so two builds can be compared with diff.
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "common/protected_db/protected_db.h"
#include "platform/registry.h"
#include "tests/support/shell_quoted.h"
#include "tools/teskarun-prefix/prefix_creator.h"
#include "tunedesk/spyware/spyware.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ShellQuoted;

struct Settings {
  int programs = 20000;
  int files = 2000;
  bool keep = false;
  fs::path work = "/tmp/teskar-spyware-bench";
  std::string tool = SPYWARE_TOOL;
  fs::path dump;
};

struct Timed {
  double wall = 0;
  double cpu = 0;
  int exitCode = -1;
};

double ChildrenCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

Timed RunTimed(const std::string& command) {
  const double cpuBefore = ChildrenCpuSeconds();
  const auto start = std::chrono::steady_clock::now();
  const int status = std::system((command + " >/dev/null 2>&1").c_str());
  Timed timed;
  timed.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  timed.cpu = ChildrenCpuSeconds() - cpuBefore;
  timed.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return timed;
}

void Report(const char* name, const Timed& timed, int items, const char* unit) {
  std::printf("%-34s %8.2f s wall %8.2f s cpu %10.0f %s/s   (exit %d)\n", name, timed.wall, timed.cpu,
              timed.wall > 0 ? items / timed.wall : 0.0, unit, timed.exitCode);
}

// The spyware database: P programs, every hundredth present by a registry key of its own.
void WriteDatabase(const std::string& installDir, int programs) {
  common::CProtectedDB file(spyware::SpywareDatabasePath(installDir, 1), true);
  CppSQLite3DB& db = file.Database();
  db.ExecuteUpdate(
      "CREATE TABLE spyware_info(input_no INTEGER PRIMARY KEY, type TEXT, name TEXT, security_risk TEXT, install_path "
      "TEXT);"
      "CREATE TABLE spyware_file(file_no INTEGER PRIMARY KEY, windir_flag TEXT, sysdir TEXT, file_name TEXT, input_no "
      "INTEGER);"
      "CREATE TABLE spyware_pattern(pattern_no INTEGER PRIMARY KEY, reg_root TEXT, reg_subpath TEXT, reg_name TEXT, "
      "reg_value TEXT, windir_flag TEXT, windir_flag2 TEXT, input_no INTEGER);"
      "CREATE INDEX spyware_file_program ON spyware_file(input_no);"
      "CREATE INDEX spyware_pattern_program ON spyware_pattern(input_no);"
      "BEGIN;");
  for (int number = 1; number <= programs; ++number) {
    const std::string name = "Program " + std::to_string(number);
    db.ExecuteUpdate("INSERT INTO spyware_info VALUES(?, 'adware', ?, 'high', '');", {number, name});
    for (const char* code : {"1", "2", "6"})
      db.ExecuteUpdate("INSERT INTO spyware_file VALUES(NULL, ?, 'bench', ?, ?);", {code, name + ".exe", number});
    for (const char* root : {"HKEY_LOCAL_MACHINE", "HKEY_CURRENT_USER"})
      db.ExecuteUpdate("INSERT INTO spyware_pattern VALUES(NULL, ?, ?, NULL, NULL, NULL, NULL, ?);",
                       {root, "Software\\Bench\\" + name, number});
    db.ExecuteUpdate("INSERT INTO spyware_pattern VALUES(NULL, 'HKEY_CURRENT_USER', ?, 'Run', 'x.exe', NULL, '1', ?);",
                     {"Software\\Bench\\" + name, number});
  }
  // The big folder's program.
  db.ExecuteUpdate("INSERT INTO spyware_info VALUES(?, 'adware', 'Big Folder', 'high', '');", {programs + 1});
  db.ExecuteUpdate("INSERT INTO spyware_file VALUES(NULL, NULL, 'Big Folder', NULL, ?);", {programs + 1});
  db.ExecuteUpdate("COMMIT;");
}

Settings ParseSettings(int argc, char** argv) {
  Settings settings;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--programs" && i + 1 < argc)
      settings.programs = std::atoi(argv[++i]);
    else if (argument == "--files" && i + 1 < argc)
      settings.files = std::atoi(argv[++i]);
    else if (argument == "--work" && i + 1 < argc)
      settings.work = argv[++i];
    else if (argument == "--tool" && i + 1 < argc)
      settings.tool = argv[++i];
    else if (argument == "--dump" && i + 1 < argc)
      settings.dump = argv[++i];
    else if (argument == "--keep")
      settings.keep = true;
    else {
      std::fprintf(stderr,
                   "usage: bench_spyware [--programs P] [--files N] [--keep] [--work DIR] [--tool PATH] [--dump "
                   "DIR]\n");
      std::exit(2);
    }
  }
  return settings;
}

// Writes the file and the folder's state into the dump folder (see --dump).
void Dump(const fs::path& folder, const std::string& stage, const fs::path& prefix) {
  fs::create_directories(folder);
  const fs::path rowsFile = folder / (stage + "-rows.txt");
  FILE* rows = std::fopen(rowsFile.c_str(), "w");
  {
    common::CProtectedDB file(spyware::BackupDatabasePath("C:\\Teskarun"), false);
    // Times and copy names differ from run to run; everything else must not.
    for (const char* sql : {"SELECT idx, spyware_name FROM spyware_backup ORDER BY idx;",
                            "SELECT file_idx, idx, old_path, length(cur_path) FROM spyware_file ORDER BY file_idx;",
                            "SELECT file_idx, idx, path FROM spyware_dir ORDER BY file_idx;",
                            "SELECT reg_idx, idx, root, subkey FROM spyware_registry ORDER BY reg_idx;",
                            "SELECT reg_idx, name, type, value FROM registry_regvalue ORDER BY reg_idx, name;"}) {
      std::fprintf(rows, "%s\n", sql);
      for (CppSQLite3Query query = file.Database().ExecuteQuery(sql); !query.IsEof(); query.NextRow()) {
        for (int field = 0; field < query.FieldCount(); ++field)
          std::fprintf(rows, "%s%s", field ? "|" : "", query.GetString(field, "NULL").c_str());
        std::fprintf(rows, "\n");
      }
    }
  }
  std::fclose(rows);
  const std::string at = ShellQuoted(prefix.string()), to = ShellQuoted((folder / stage).string());
  // Hives without the keys' times; the machine's files with their sizes and digests, the suite's
  // own folder (the copies' names) aside.
  const std::string command = "cd " + at + " && sed -E 's/^(\\[.*\\]) [0-9]+$/\\1/; /^#time=/d' user.reg > " + to +
                              "-user.reg && sed -E 's/^(\\[.*\\]) [0-9]+$/\\1/; /^#time=/d' system.reg > " + to +
                              "-system.reg && find drive_c -path drive_c/Teskarun -prune -o -printf '%y %m %s %p\\n' "
                              "| LC_ALL=C sort > " +
                              to +
                              "-tree.txt && find drive_c -path drive_c/Teskarun -prune -o -type f -print0 | "
                              "LC_ALL=C sort -z | xargs -0 md5sum > " +
                              to + "-digests.txt && ls drive_c/Teskarun/file_backup | wc -l > " + to + "-copies.txt";
  if (std::system(command.c_str()) != 0) std::fprintf(stderr, "the dump of %s failed\n", stage.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  const Settings settings = ParseSettings(argc, argv);
  fs::remove_all(settings.work);
  const fs::path prefix = settings.work / "machine";
  prefixtool::CreatePrefix(prefix, {.userName = "bench"});
  prefixtool::PrefixSelection selection(prefix);
  const fs::path install = prefix / "drive_c" / "Teskarun";
  for (const char* folder : {"DB", "db", "file_backup"}) fs::create_directories(install / folder);
  fs::copy_file(settings.tool, install / "teskarun-spyware");
  const std::string tool = ShellQuoted((install / "teskarun-spyware").string());

  WriteDatabase("C:\\Teskarun", settings.programs);
  for (int number = 100; number <= settings.programs; number += 100)
    platform::RegWriteString(platform::HKEY_CURRENT_USER, "Software\\Bench\\Program " + std::to_string(number), "Run",
                             "x");
  const fs::path folder = prefix / "drive_c" / "Big Folder";
  const std::string block(4096, 'b');
  for (int i = 0; i < settings.files; ++i) {
    const fs::path file = folder / ("sub" + std::to_string(i / 200)) / ("file" + std::to_string(i) + ".dat");
    fs::create_directories(file.parent_path());
    FILE* out = std::fopen(file.c_str(), "wb");
    std::fwrite(block.data(), 1, block.size(), out);
    std::fclose(out);
  }
  std::printf("machine: %d programs in the database, %d present; a folder of %d files of 4 KiB\n",
              settings.programs + 1, settings.programs / 100 + 1, settings.files);

  Report("detection", RunTimed(tool + " --quiet"), settings.programs + 1, "programs");
  // The peer first, while the folder is there; it puts the folder back as it found it.
  const fs::path archive = settings.work / "peer.tgz";
  const std::string driveC = ShellQuoted((prefix / "drive_c").string());
  std::system("sync");
  const Timed peer = RunTimed("tar -C " + driveC + " -czf " + ShellQuoted(archive.string()) +
                              " 'Big Folder' && rm -rf " + ShellQuoted(folder.string()));
  Report("peer: tar -czf, then rm -rf", peer, settings.files, "files");
  Report("peer: tar -xzf", RunTimed("tar -C " + driveC + " -xzf " + ShellQuoted(archive.string())), settings.files,
         "files");

  std::system("sync");
  const Timed removal = RunTimed(tool + " --remove --quiet");
  Report("removal of every trace, saved", removal, settings.files, "files");
  double load[3] = {};
  getloadavg(load, 3);
  std::printf("removal against the peer: %.1fx wall, %.1fx cpu (load average %.2f %.2f %.2f)\n",
              peer.wall > 0 ? removal.wall / peer.wall : 0.0, peer.cpu > 0 ? removal.cpu / peer.cpu : 0.0, load[0],
              load[1], load[2]);
  if (!settings.dump.empty()) Dump(settings.dump, "removal", prefix);
  int bigFolder = 0;
  for (const spyware::HistoryGroup& group : spyware::LoadHistory("C:\\Teskarun"))
    if (group.title.ends_with("Big Folder")) bigFolder = group.idxs.front();
  Report("restore of the big folder", RunTimed(tool + " --restore " + std::to_string(bigFolder)), settings.files,
         "files");
  if (!settings.dump.empty()) {
    Dump(settings.dump, "restore", prefix);
    // Every other backup back, one run each, for the whole restore's comparison.
    for (const spyware::HistoryGroup& group : spyware::LoadHistory("C:\\Teskarun"))
      RunTimed(tool + " --restore " + std::to_string(group.idxs.front()));
    Dump(settings.dump, "restore-all", prefix);
  }
  if (!settings.keep) fs::remove_all(settings.work);
  return 0;
}
