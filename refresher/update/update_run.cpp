#include "refresher/update/update_run.h"

#include <algorithm>
#include <exception>
#include <memory>

#include "common/env_config/EnvConfig.h"
#include "common/protected_db/protected_db.h"
#include "platform/files.h"
#include "platform/windows_path.h"
#include "refresher/update/suite_processes.h"
#include "refresher/update/update_ids.h"
#include "refresher/update/version_database.h"

namespace update {
namespace {

void ReportOverall(UpdateSink& sink, int overall) { sink.CountersChanged({.overall = overall, .file = 0}); }

}  // namespace

HeldVersions::HeldVersions(CEnvConfig& config)
    : config_(config), engineVersion_(config.GetEngineVer()), programVersion_(config.GetProgVerBase()) {}

void HeldVersions::Raise(const VersionEntry& installed) {
  // std::string compares byte by byte as unsigned characters.
  if (installed.type == EntryType::Database) {
    if (engineVersion_ < installed.engineVersion) {
      engineVersion_ = installed.engineVersion;
      config_.SetEngineVer(engineVersion_);
    }
  } else if (programVersion_ < installed.fver) {
    programVersion_ = installed.fver;
    config_.SetProgVer(programVersion_);
  }
}

UpdateRun::UpdateRun(UpdateSettings settings, CEnvConfig& config)
    : settings_(std::move(settings)), config_(config), versions_(config) {}

void UpdateRun::Run(std::stop_token stop, UpdateSink& sink) {
  UpdateSummary summary;
  ReportOverall(sink, 0);
  // Only one updater runs at a time: whatever lies beside the files was left by one that was ended.
  RemoveLeftovers(settings_.installDir);
  const ListFetch list =
      FetchVersionList(settings_.listUrl, settings_.listAgent, settings_.key, settings_.limits, stop);
  if (list.status != ListFetch::Status::Fetched) {
    summary.detail = list.detail;
    if (list.Rejected()) {
      summary.end = RunEnd::ListRejected;
      summary.messageTextId =
          list.status == ListFetch::Status::KeyUnreadable ? IDS_UPDATE_KEY_UNREADABLE : IDS_LIST_NOT_TRUSTED;
    }
    sink.Finished(summary);
    return;
  }

  ReportOverall(sink, 10);
  const std::vector<VersionEntry> entries = ParseVersionList(list.text);
  if (settings_.key.state == UpdateKeySetting::State::Loaded) {
    // The signature vouches for the files only through their digests: a file without one would be
    // installed from whatever bytes arrive.
    const auto unchecked =
        std::find_if(entries.begin(), entries.end(), [](const VersionEntry& entry) { return entry.fmd5.empty(); });
    if (unchecked != entries.end()) {
      summary.end = RunEnd::ListRejected;
      summary.messageTextId = IDS_LIST_WITHOUT_DIGEST;
      summary.detail = "the signed list names \"" + unchecked->fname + "\" without its MD5";
      sink.Finished(summary);
      return;
    }
  }
  ReportOverall(sink, 30);
  try {
    common::CProtectedDB versionDb(VersionDatabasePath(settings_.installDir), true);
    InstalledVersions installed;
    ReadInstalledVersions(versionDb.Database(), settings_.installDir, installed);
    ReportOverall(sink, 40);
    summary.updateSet = SelectUpdateSet(entries, installed);
    ReportOverall(sink, 50);
    if (!summary.updateSet.empty()) {
      summary.restartAgent = true;
      summary.end = RunEnd::Updated;
      InstallSet(stop, sink, summary);
      ReportOverall(sink, 70);
      if (!summary.installed.empty()) {
        common::CProtectedDB configurationDb(ConfigurationDatabasePath(settings_.installDir), true);
        RecordInstalledEntries(versionDb.Database(), configurationDb.Database(), summary.installed);
        configurationDb.Save();
      }
      if (!config_.Save()) {
        // The files are in place and recorded; only env.conf lacks their versions.
        summary.end = RunEnd::SettingsNotWritten;
        summary.messageTextId = IDS_SETTINGS_NOT_WRITTEN;
        summary.detail = "env.conf could not be written (error " + std::to_string(platform::lastError()) + ")";
      }
      ReportOverall(sink, 90);
    }
    ReportOverall(sink, 100);
    versionDb.Save();
  } catch (const std::exception& error) {
    // A database that cannot be read or written (CppSQLite3Exception, or a protected file that
    // cannot be written back). Files installed so far stay installed.
    summary.end = RunEnd::DatabaseError;
    summary.messageTextId = IDS_UPDATE_FAILED;
    summary.detail = error.what();
  }
  sink.Finished(summary);
}

void UpdateRun::InstallSet(std::stop_token stop, UpdateSink& sink, UpdateSummary& summary) {
  StopSuitePrograms(settings_.installDir);
  for (size_t index = 0; index < summary.updateSet.size(); ++index) {
    const VersionEntry& entry = summary.updateSet[index];
    UpdateFileRow row{.fname = entry.fname, .fsize = entry.fsize};
    sink.RowAdded(index, row);
    if (stop.stop_requested()) {
      row.outcome = FileOutcome::Stopped;
      sink.RowChanged(index, row);
      continue;
    }
    const std::string target = InstalledPath(settings_.installDir, entry);
    if (PassesThroughLink(settings_.installDir, target)) {
      row.outcome = FileOutcome::DownloadFailed;
      sink.RowChanged(index, row);
      continue;
    }
    if (IsDeferredModule(entry)) {
      // A module named twice: the later line wins. Its download takes the earlier one's place beside
      // the target, so the earlier one stops waiting before the later one is fetched.
      for (const DeferredModule& waiting : summary.deferred)
        if (platform::equalsIgnoringCase(waiting.entry.fname, entry.fname) &&
            platform::fileExists(waiting.downloadedPath))
          platform::deleteFile(waiting.downloadedPath);
      std::erase_if(summary.deferred, [&entry](const DeferredModule& waiting) {
        return platform::equalsIgnoringCase(waiting.entry.fname, entry.fname);
      });
    }
    sink.CountersChanged({.overall = 50, .file = 0});
    PreparedFile prepared = PrepareFile(entry, target, settings_.limits, stop, [&sink](int percent) {
      sink.CountersChanged({.overall = 50, .file = percent});
    });
    if (prepared.outcome == FileOutcome::Pending) {
      if (IsDeferredModule(entry)) {
        summary.deferred.push_back({entry, prepared.path});
        prepared.outcome = FileOutcome::Deferred;
      } else {
        prepared.outcome = PlaceFile(prepared.path, target, entry.type);
      }
    }
    if (CountsAsInstalled(prepared.outcome)) {
      versions_.Raise(entry);
      summary.installed.push_back(entry);
    }
    row.outcome = prepared.outcome;
    sink.RowChanged(index, row);
  }
  if (summary.installed.empty() && summary.deferred.empty() && stop.stop_requested()) summary.end = RunEnd::Stopped;
}

}  // namespace update
