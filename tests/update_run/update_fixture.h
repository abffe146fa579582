#pragma once
// A temporary machine with the suite installed in C:\Teskarun (the installation's own version and
// configuration databases, env.conf) and a real HTTP server on 127.0.0.1 that serves the version
// list and the files. Runs the update engine directly and keeps every report it made.
#include <gtest/gtest.h>

#include <botan/hash.h>
#include <botan/hex.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/env_config/EnvConfig.h"
#include "common/protected_db/protected_db.h"
#include "common/protected_db/protected_file.h"
#include "refresher/update/update_run.h"
#include "refresher/update/version_database.h"
#include "tests/support/http_test_server.h"
#include "tests/support/joined_rows.h"
#include "tests/support/peer_process.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/temporary_prefix.h"

namespace updatetest {

namespace fs = std::filesystem;
using testsupport::HttpReply;
using update::FileOutcome;
using update::VersionEntry;

constexpr const char* kInstallDir = "C:\\Teskarun";
constexpr const char* kListPath = "/update/version_list.txt";
constexpr const char* kEnvConf =
    "CHECK = \"\"\r\nENGINE_VER = \"1.4.6/24.05.20\"\r\nINIT = \"10101000\"\r\nOPTION = \"1100101\"\r\n"
    "OriginalWallpaper = \"\"\r\nPROG_VER = \"1.0.0.3/2024-05-20\"\r\nSTART = \"\"\r\nWallpaper = \"\"";

inline std::string Md5Of(const std::string& bytes) {
  const auto md5 = Botan::HashFunction::create_or_throw("MD5");
  md5->update(bytes);
  return Botan::hex_encode(md5->final());
}

// Everything a run reported, in order.
class RecordingSink final : public update::UpdateSink {
 public:
  void CountersChanged(const update::UpdateProgress& progress) override {
    if (overall.empty() || overall.back() != progress.overall) overall.push_back(progress.overall);
    filePercents.push_back(progress.file);
  }
  void RowAdded(size_t index, const update::UpdateFileRow& row) override { rows[index] = row; }
  void RowChanged(size_t index, const update::UpdateFileRow& row) override { rows[index] = row; }
  void Finished(const update::UpdateSummary& finished) override { summary = finished; }

  FileOutcome OutcomeOf(const std::string& fname) const {
    for (const auto& [index, row] : rows)
      if (row.fname == fname) return row.outcome;
    return FileOutcome::Pending;
  }

  std::vector<int> overall;
  std::vector<int> filePercents;
  std::map<size_t, update::UpdateFileRow> rows;
  std::optional<update::UpdateSummary> summary;
};

// One line of a version list. Everything but the name and content has a sound default.
struct Listed {
  std::string fname;
  std::string content;  // what the installed file must hold
  std::string type = "FILE";
  std::string fver = "2.0.0.0";
  std::string fdate = "2024-07-01";
  std::string engine = "1.4.6/24.07.01";
  std::string md5 = "auto";           // "auto": the content's MD5; anything else as written
  std::optional<int64_t> fsize;       // default: the content's size
  bool packed = false;                // served protected
  std::optional<int64_t> packedSize;  // default: the size served
  std::string url;                    // default: the test server's /files/<name>
  std::string comment = "업데이트";
  std::string updateDate = "20240701";
};

class UpdateInstallation : public ::testing::Test {
 protected:
  void SetUp() override {
    // Proxies of the host never stand between a test and its server on 127.0.0.1.
    for (const char* variable : {"http_proxy", "https_proxy", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"})
      unsetenv(variable);
    // Requests may name the whole URL, as clients do through a proxy: the path decides the reply.
    server.answerWith([this](const testsupport::RecordedRequest& request) {
      std::string path = request.target;
      if (const size_t scheme = path.find("://"); scheme != std::string::npos && !path.starts_with("/"))
        path = path.find('/', scheme + 3) == std::string::npos ? "/" : path.substr(path.find('/', scheme + 3));
      path = path.substr(0, path.find('?'));
      std::lock_guard<std::mutex> lock(repliesMutex_);
      const auto found = replies_.find(path);
      return found == replies_.end() ? HttpReply{.status = 404, .reason = "Not Found"} : found->second;
    });
    fs::create_directories(HostInstallDir() / "db");
    for (const char* database : {"TeskarunVersion.xdb", "TeskarunConf.xdb"})
      fs::copy_file(fs::path(TESKAR_INSTALL_DIR) / "db" / database, HostInstallDir() / "db" / database);
    testsupport::writeFile(HostInstallDir() / "env.conf", kEnvConf);
    config = std::make_unique<CEnvConfig>(std::string(kInstallDir) + "\\env.conf");
  }
  void TearDown() override {
    for (platform::ProcessHandle& peer : peers)
      if (!peer.waitForExit(0)) peer.terminate(1);
  }

  // The reply for requests of this path.
  void Answer(const std::string& path, HttpReply reply) {
    std::lock_guard<std::mutex> lock(repliesMutex_);
    replies_[path] = std::move(reply);
  }

  fs::path HostInstallDir() const { return prefix.onDriveC("Teskarun"); }
  fs::path Installed(const std::string& relative) const { return HostInstallDir() / relative; }

  // The bytes the server sends for content: plain, or as a protected file.
  std::string Served(const Listed& file) {
    if (!file.packed) return file.content;
    const fs::path plain = scratch / "plain", packed = scratch / "packed";
    testsupport::writeFile(plain, file.content);
    EXPECT_TRUE(common::Protect(plain.string(), packed.string()));
    return testsupport::readFile(packed);
  }

  // Serves the file (unless it has a URL of its own) and answers its list line.
  std::string LineOf(const Listed& file) {
    std::string url = file.url;
    std::string served = Served(file);
    if (url.empty()) {
      const std::string path = "/files/" + std::to_string(++servedCount_);
      Answer(path, HttpReply{.body = served});
      url = server.url(path);
    }
    const int64_t fsize = file.fsize.value_or(static_cast<int64_t>(file.content.size()));
    const int64_t packedSize =
        file.packed ? file.packedSize.value_or(static_cast<int64_t>(served.size())) : file.packedSize.value_or(0);
    return file.fname + ";" + std::to_string(fsize) + ";" + file.fdate + ";" + file.fver + ";" + file.type + ";" +
           (file.md5 == "auto" ? Md5Of(file.content) : file.md5) + ";" + url + ";;" + file.comment + ";" + file.engine +
           ";" + std::to_string(packedSize) + ";" + file.updateDate;
  }

  void ServeList(const std::vector<Listed>& files) {
    std::string list;
    for (const Listed& file : files) list += LineOf(file) + "\r\n";
    Answer(kListPath, HttpReply{.body = list});
  }

  update::UpdateSettings Settings() const {
    return {.installDir = kInstallDir,
            .listUrl = server.url(kListPath),
            .listAgent = "Teskarun Agent/1.0",
            .key = update::ReadUpdateKey(kInstallDir)};
  }

  // One whole run, on this thread.
  RecordingSink Run(std::stop_token stop = {}) {
    RecordingSink sink;
    update::UpdateRun run(Settings(), *config);
    run.Run(stop, sink);
    EXPECT_TRUE(sink.summary.has_value());
    return sink;
  }

  // Rows of a table of an installed database, fields joined by "|".
  std::vector<std::string> Rows(const std::string& database, const std::string& sql,
                                const std::vector<SqlValue>& parameters = {}) {
    common::CProtectedDB db(std::string(kInstallDir) + "\\db\\" + database, false);
    return testsupport::JoinedRows(db.Database(), sql, parameters);
  }
  std::vector<std::string> VersionRow(const std::string& fname) {
    return Rows("TeskarunVersion.xdb", "SELECT fname, fsize, fdate, fver, ftype FROM version_info WHERE fname = ?;",
                {fname});
  }
  std::vector<std::string> HistoryRows(int after) {
    return Rows("TeskarunConf.xdb",
                "SELECT up_no, up_date, up_file, up_comment, up_version FROM sysupdate WHERE up_no > ? ORDER BY up_no;",
                {after});
  }
  // Every file of the installation folder whose name ends in the download or unpack suffix.
  std::vector<std::string> LeftBeside() const {
    std::vector<std::string> left;
    for (const auto& entry : fs::recursive_directory_iterator(HostInstallDir())) {
      const std::string name = entry.path().filename().string();
      if (name.ends_with("_____") || name.ends_with("_____+")) left.push_back(name);
    }
    return left;
  }

  // A stand-in program installed under name in InstallDir and started with "--stay".
  platform::ProcessHandle& StartStandIn(const std::string& name) {
    fs::copy_file(UPDATE_STAND_IN, Installed(name), fs::copy_options::overwrite_existing);
    const fs::path report = Installed(name + ".report");
    fs::remove(report);
    peers.push_back(testsupport::startPeer(Installed(name).string(), "--stay"));
    testsupport::waitForReport(report);
    fs::remove(report);
    return peers.back();
  }

  testsupport::TemporaryPrefix prefix;
  testsupport::ScratchFolder scratch;
  // Before the server, whose thread reads them until it is gone.
  std::mutex repliesMutex_;
  std::map<std::string, HttpReply> replies_;
  testsupport::HttpTestServer server;
  std::unique_ptr<CEnvConfig> config;
  std::deque<platform::ProcessHandle> peers;

 private:
  int servedCount_ = 0;
};

// The shipped configuration database numbers its history rows up to this.
constexpr int kShippedHistoryRows = 6;

}  // namespace updatetest
