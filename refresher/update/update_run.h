#pragma once
// The update run of the live updater: fetch the version list, compare it with the installation,
// end the suite's programs, download, check and install what differs, and record what was installed.
// It reports through its sink (common/jobs/job.h) and shows nothing itself; the modules that can
// only be replaced after the updater's window has closed come back in the summary (deferred_work.h).
//
// Progress of the run (UpdateProgress::overall): 0 fetching the list, 10 parsing, 30 reading the
// installed versions, 40 selecting, 50 installing, 70 recording, 90 settings written, 100 done.
#include <cstdint>
#include <stop_token>
#include <string>
#include <vector>

#include "common/jobs/job.h"
#include "refresher/update/file_install.h"
#include "refresher/update/list_fetch.h"
#include "refresher/update/version_list.h"

class CEnvConfig;

namespace update {

// One file of the update set as the window lists it.
struct UpdateFileRow {
  std::string fname;
  int64_t fsize = 0;
  FileOutcome outcome = FileOutcome::Pending;
};

struct UpdateProgress {
  int overall = 0;  // percent of the run
  int file = 0;     // percent of the current download
};

enum class RunEnd {
  NothingToDo,         // the list could not be fetched, or nothing in it differs
  Updated,             // the update set was worked through (see the rows for each file)
  ListRejected,        // an update key is set and the list did not come with a good signature, or it
                       // names a file without its digest
  DatabaseError,       // a database could not be read or written: text 5144
  SettingsNotWritten,  // the files were installed and recorded, but env.conf could not take their
                       // versions
  Stopped,             // asked to stop before anything was installed
};

// A module downloaded and checked, waiting to replace its file after the window has closed.
struct DeferredModule {
  VersionEntry entry;
  std::string downloadedPath;
};

struct UpdateSummary {
  RunEnd end = RunEnd::NothingToDo;
  int messageTextId = 0;      // a text the window shows before it closes, 0 for none
  std::string detail;         // what went wrong, for the curious (never shown in place of the text)
  bool restartAgent = false;  // the update set was not empty
  std::vector<VersionEntry> updateSet;
  std::vector<VersionEntry> installed;  // recorded in the version database and the history
  std::vector<DeferredModule> deferred;
};

using UpdateSink = common::ProgressSink<UpdateFileRow, UpdateSummary, UpdateProgress>;

// What the updater's window runs on its worker. A test hands the window a scripted one.
class UpdateSession {
 public:
  virtual ~UpdateSession() = default;
  // Reports through sink; its last call is Finished.
  virtual void Run(std::stop_token stop, UpdateSink& sink) = 0;
};

// The versions env.conf holds, raised as files are installed: ENGINE_VER by a database's field 10,
// PROG_VER by a program's fver, each only when the new text is greater byte by byte.
class HeldVersions {
 public:
  explicit HeldVersions(CEnvConfig& config);
  void Raise(const VersionEntry& installed);

 private:
  CEnvConfig& config_;
  std::string engineVersion_;
  std::string programVersion_;  // PROG_VER up to its first "/"
};

struct UpdateSettings {
  std::string installDir;  // Windows path, no trailing backslash
  std::string listUrl;     // text 5280
  std::string listAgent;   // text 5067
  UpdateKeySetting key;    // the installation's update key (ReadUpdateKey)
  DownloadLimits limits;
};

class UpdateRun final : public UpdateSession {
 public:
  // config: the process's env.conf record; raised versions are written back to env.conf by the run.
  UpdateRun(UpdateSettings settings, CEnvConfig& config);
  void Run(std::stop_token stop, UpdateSink& sink) override;

 private:
  // Works through the update set; fills the rows' outcomes, installed and deferred.
  void InstallSet(std::stop_token stop, UpdateSink& sink, UpdateSummary& summary);

  UpdateSettings settings_;
  CEnvConfig& config_;
  HeldVersions versions_;
};

}  // namespace update
