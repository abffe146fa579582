#include "sentinel/filter_service.h"

#include <ctime>
#include <stdexcept>
#include <unordered_map>

#include "common/jobs/pause.h"
#include "common/message_box.h"
#include "common/protected_db/working_copies.h"
#include "common/quarantine/quarantine_copy.h"
#include "platform/files.h"
#include "platform/processes.h"
#include "platform/services.h"
#include "platform/windows_path.h"
#include "sentinel/agent_notices.h"
#include "sentinel/filter_records.h"

namespace sentinel {

namespace {

// The clean set is emptied whenever it has grown past this many paths.
constexpr size_t kCleanSetLimit = 300;

bool HeldByAProgram(long error) {
  return error == platform::ERROR_ACCESS_DENIED || error == platform::ERROR_SHARING_VIOLATION;
}

// Paths compared as Windows compares them: without regard to case, "\" and "/" alike.
bool SamePath(std::string a, std::string b) {
  for (char& c : a)
    if (c == '/') c = '\\';
  for (char& c : b)
    if (c == '/') c = '\\';
  return platform::equalsIgnoringCase(a, b);
}

// Ends (exit code 0) every process, other than this one, whose executable is the file or that has
// it loaded as a module. True when something was ended.
bool EndProgramsHolding(const std::string& path) {
  bool ended = false;
  const int self = platform::currentProcessId();
  for (const platform::ProcessEntry& process : platform::listProcesses()) {
    if (process.pid == self) continue;
    bool holds = SamePath(process.imagePath, path);
    if (!holds) {
      if (const auto modules = platform::listModules(process.pid))
        for (const platform::ModuleEntry& module : *modules)
          if ((holds = SamePath(module.path, path))) break;
    }
    if (!holds) continue;
    if (auto handle = platform::openProcess(process.pid); handle && handle->terminate(0)) ended = true;
  }
  return ended;
}

std::string LocalTimeText(std::time_t moment) {
  std::tm local{};
  localtime_r(&moment, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

}  // namespace

// The agent's view of the signature load: its own boxes for rows the engine refused or could not
// place, and the running flag as the way to cancel.
class FilterService::LoadObserver : public virus::VirusLoadObserver {
 public:
  explicit LoadObserver(FilterService& service) : service_(service) {}

  void UnknownKind(const virus::SignatureRow&) override { Show("알수없는 형식"); }
  void RowRejected(const virus::SignatureRow& row, virus::SignatureKind) override {
    switch (row.type) {
      case 0: Show("load_db 실패"); break;
      case 2: Show("load_ndb 실패"); break;
      case 4: Show("load_md5 실패"); break;
      case 5: Show("load_md 실패"); break;
      case 6: Show("load_dconf 실패"); break;
      case 7: Show("load_ftm 실패"); break;
      case 8: Show("load_ign 실패"); break;
      default: Show("알수없는 형식"); break;
    }
  }
  bool LoadingCancelled() override { return !service_.Running(); }

 private:
  void Show(const char* text) { service_.notices_.ShowBox(text, "", common::MB_OK | common::MB_ICONERROR); }
  FilterService& service_;
};

FilterService::FilterService(std::string installDir, AlarmSink& alarm, AgentNotices& notices, FilterTiming timing)
    : alarm_(alarm), notices_(notices), timing_(timing), installDir_(std::move(installDir)) {}

FilterService::~FilterService() { Stop(); }

void FilterService::Start(const std::string& dir) {
  Stop();
  {
    std::lock_guard lock(mutex_);
    running_ = true;
    queue_.clear();
    if (!dir.empty()) installDir_ = dir;
  }
  filterThread_.Start([this](std::stop_token) { FilterThread(); });
}

void FilterService::Stop() {
  {
    std::lock_guard lock(mutex_);
    running_ = false;
  }
  condition_.notify_all();
  filterThread_.Join();
  SetStatus({});
}

bool FilterService::Running() const {
  std::lock_guard lock(mutex_);
  return running_;
}

std::string FilterService::InstallDir() const {
  std::lock_guard lock(mutex_);
  return installDir_;
}

std::string FilterService::InstallDirWithoutSeparator() const {
  return platform::withoutTrailingSeparator(InstallDir());
}

void FilterService::SetScanListener(ScanListener listener) {
  std::lock_guard lock(mutex_);
  listener_ = std::move(listener);
}

ProtectionStatus FilterService::Status() const {
  std::lock_guard lock(mutex_);
  return status_;
}

void FilterService::SetStatusListener(StatusListener listener) {
  std::lock_guard lock(mutex_);
  statusListener_ = std::move(listener);
}

void FilterService::SetStatus(ProtectionStatus status) {
  StatusListener listener;
  {
    std::lock_guard lock(mutex_);
    if (status_ == status) return;
    status_ = status;
    listener = statusListener_;
  }
  if (listener) listener(status);
}

void FilterService::SetCoverageListener(CoverageListener listener) {
  std::lock_guard lock(mutex_);
  coverageListener_ = std::move(listener);
}

bool FilterService::PauseWhileRunning(std::chrono::milliseconds pause) {
  std::unique_lock lock(mutex_);
  condition_.wait_for(lock, pause, [this] { return !running_; });
  return running_;
}

void FilterService::QueuePaths(const std::vector<std::string>& paths) {
  if (paths.empty()) return;
  {
    std::lock_guard lock(mutex_);
    queue_.insert(queue_.end(), paths.begin(), paths.end());
  }
  condition_.notify_all();
}

void FilterService::FilterThread() {
  SetStatus({ProtectionState::Starting, {}});
  virus::VirusLoadReport loaded;
  {
    LoadObserver observer(*this);
    engine_ = virus::LoadVirusEngine(InstallDirWithoutSeparator(), limits_, &observer, &loaded);
  }
  if (!Running()) return;
  // Without an engine every file would answer an error and nothing would ever be found: the driver
  // is not started, and the user is told that nothing is watched, and why.
  if (!engine_.IsBuilt()) {
    notices_.ShowBox(std::string(kNotProtectingText) + "\n" + loaded.error, kFilterLoadFailCaption,
                     common::MB_OK | common::MB_ICONERROR);
    SetStatus({ProtectionState::NotProtecting, loaded.error});
    return;
  }

  // The service is registered afresh at every start and never left running.
  platform::deleteService(kFilterServiceName);
  platform::createService(kFilterServiceName, FilterServiceConfig(InstallDir()));
  uint32_t state = platform::SERVICE_STOPPED;
  if (platform::queryServiceState(kFilterServiceName, &state) == platform::ERROR_SUCCESS &&
      state == platform::SERVICE_RUNNING)
    platform::stopService(kFilterServiceName);

  std::optional<platform::DeviceHandle> device;
  bool started = false;
  for (;;) {
    started = platform::startService(kFilterServiceName) == platform::ERROR_SUCCESS;
    device = platform::openDevice(kFilterDevicePath);
    if (started || device || !PauseWhileRunning(timing_.retryPause)) break;
  }
  if (!Running()) {
    device.reset();
    if (started) platform::stopService(kFilterServiceName);
    return;
  }

  const uint32_t mask = WatchedDriveMask();
  const std::vector<uint8_t> maskBytes(reinterpret_cast<const uint8_t*>(&mask),
                                       reinterpret_cast<const uint8_t*>(&mask) + 4);
  std::vector<uint8_t> answer;
  const bool ready =
      device && device->ioControl(platform::FILTER_IOCTL_ATTACH, {}, &answer, 0) == platform::ERROR_SUCCESS &&
      device->ioControl(platform::FILTER_IOCTL_ENABLE, {}, &answer, 0) == platform::ERROR_SUCCESS &&
      device->ioControl(platform::FILTER_IOCTL_SET_DRIVES, maskBytes, &answer, 4) == platform::ERROR_SUCCESS;
  if (!ready) {
    notices_.ShowBox(kFilterLoadFailText, kFilterLoadFailCaption, common::MB_OK | common::MB_ICONERROR);
    device.reset();
    platform::stopService(kFilterServiceName);
    SetStatus({ProtectionState::NotProtecting, kFilterLoadFailText});
    return;
  }

  SetStatus({ProtectionState::Protecting, {}});
  // The driver says when records wait (its client's event): they are collected at once, the poll
  // pause only bounding how long a missed word could leave them.
  platform::onFilterRecordsWaiting([this] {
    {
      std::lock_guard lock(mutex_);
      recordsWaiting_ = true;
    }
    condition_.notify_all();
  });
  std::jthread worker([this] { ScanWorker(); });
  std::optional<platform::FilterWatchState> coverage;
  while (Running()) {
    CollectRecords(*device);
    // What the driver watches: it said so once its walk was done, and again when that changed.
    if (auto now = platform::filterWatchState(kFilterServiceName);
        now.has_value() != coverage.has_value() ||
        (now && (now->unwatchedFolders != coverage->unwatchedFolders || now->watchLimit != coverage->watchLimit))) {
      coverage = now;
      ReportCoverage(coverage);
    }
    std::unique_lock lock(mutex_);
    condition_.wait_for(lock, timing_.pollPause,
                        [this] { return !running_ || (recordsWaiting_ && queue_.size() < timing_.queuedPathsLimit); });
  }
  platform::onFilterRecordsWaiting({});
  condition_.notify_all();
  worker.join();
  ReportCoverage(std::nullopt);
  platform::stopService(kFilterServiceName);
  device->ioControl(platform::FILTER_IOCTL_DETACH, {}, &answer, 0);
  device->close();
}

void FilterService::CollectRecords(platform::DeviceHandle& device) {
  // A collect that came back full leaves more behind: taken at once, as long as the worker keeps up.
  constexpr size_t kLongestRecord = 4 + 32768;
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (!running_) return;
      // Held back: what is left is collected once the worker has caught up.
      if (queue_.size() >= timing_.queuedPathsLimit) {
        recordsWaiting_ = true;
        return;
      }
      recordsWaiting_ = false;
    }
    std::vector<uint8_t> records;
    // A poll that fails is passed over; the next one follows.
    if (device.ioControl(platform::FILTER_IOCTL_COLLECT, {}, &records, platform::kFilterCollectCapacity) !=
        platform::ERROR_SUCCESS)
      return;
    QueuePaths(FilePathsOfRecords(records));
    if (records.size() + kLongestRecord <= platform::kFilterCollectCapacity) return;
  }
}

void FilterService::ReportCoverage(const std::optional<platform::FilterWatchState>& coverage) {
  CoverageListener listener;
  {
    std::lock_guard lock(mutex_);
    listener = coverageListener_;
  }
  if (listener) listener(coverage);
}

void FilterService::ScanWorker() {
  alarm_.Open();
  // Paths found clean, each with the stamp it had then: a file written again is scanned again.
  std::unordered_map<std::string, std::optional<platform::FileChangeStamp>> clean;
  // Files another program held, in the order they are due to be tried again.
  struct Retry {
    std::string path;
    int attempt;
    std::chrono::steady_clock::time_point due;
  };
  std::deque<Retry> retries;
  std::unordered_map<std::string, int> retrying;  // path -> attempts made
  for (;;) {
    std::string path;
    {
      std::unique_lock lock(mutex_);
      const auto ready = [&] {
        return !running_ || !queue_.empty() ||
               (!retries.empty() && retries.front().due <= std::chrono::steady_clock::now());
      };
      if (retries.empty())
        condition_.wait(lock, ready);
      else
        condition_.wait_until(lock, retries.front().due, ready);
      if (!running_) break;
      if (!retries.empty() && retries.front().due <= std::chrono::steady_clock::now()) {
        path = std::move(retries.front().path);
        retries.pop_front();
      } else if (!queue_.empty()) {
        path = std::move(queue_.front());
        queue_.pop_front();
        // The filter thread holds back while the queue is long: it may collect again.
        if (queue_.size() + 1 == timing_.queuedPathsLimit / 2) condition_.notify_all();
        if (retrying.count(path)) continue;  // already waiting to be tried again
      } else {
        continue;
      }
    }
    if (path.empty()) continue;
    if (const auto known = clean.find(path); known != clean.end() && known->second == platform::fileChangeStamp(path))
      continue;
    // The suite's own working copies (a database a program of the suite has open) are no outside file.
    if (common::IsWorkingCopyInUse(path)) continue;
    const FileScan scan = ScanOneFile(path);
    if (scan.held) {
      const int attempts = ++retrying[path];
      if (attempts < timing_.openAttempts) {
        retries.push_back({path, attempts, std::chrono::steady_clock::now() + timing_.openRetryPause});
        continue;
      }
    }
    retrying.erase(path);
    Finish(path, scan, clean);
  }
  alarm_.Close();
}

void FilterService::Finish(const std::string& path, const FileScan& scan,
                           std::unordered_map<std::string, std::optional<platform::FileChangeStamp>>& clean) {
  ScanListener listener;
  {
    std::lock_guard lock(mutex_);
    listener = listener_;
  }
  if (listener) listener(path, scan.outcome);
  if (scan.outcome.verdict == virus::ScanVerdict::Infected) {
    alarm_.AddDetection(scan.outcome.virusName, path);
  } else if (scan.outcome.verdict == virus::ScanVerdict::Clean && scan.scannedWhole) {
    if (clean.size() > kCleanSetLimit) clean.clear();
    clean[path] = scan.stamp;
  }
}

FilterService::FileScan FilterService::ScanOneFile(const std::string& path) {
  FileScan scan;
  // Not infected, as far as anyone can tell, until the engine has read it: not scanned.
  scan.outcome.verdict = virus::ScanVerdict::Error;
  std::optional<platform::ScanFile> file = platform::openFileForScan(path);
  if (file) {
    scan.stamp = file->stamp();
    // The engine would answer clean for a file it does not read whole: such a file is passed over.
    if (file->stamp().size > engine_.WholeFileLimit()) return scan;
    scan.outcome = engine_.Scan(file->descriptor(), path, virus::kEngineScanOptions);
    scan.scannedWhole = true;
    return scan;
  }
  // Only a file held by another program is worth waiting for; one that is gone, or is no regular
  // file, will not open later.
  const long error = platform::lastError();
  if (error == platform::ERROR_FILE_NOT_FOUND || error == platform::ERROR_PATH_NOT_FOUND ||
      error == platform::ERROR_BAD_FILE_TYPE)
    return scan;
  // Tried again later; never opened at all, it is not remembered, so it is scanned when it is
  // reported again.
  scan.held = true;
  return scan;
}

QuarantineOutcome FilterService::Quarantine(const std::string& path, const std::string& virusName,
                                            CppSQLite3DB& history, std::stop_token stop,
                                            const virus::HistoryWriteBack& writeBack) {
  const std::string installDir = InstallDirWithoutSeparator();
  common::EnsureQuarantineFolder(installDir);
  common::QuarantineCopy copy;
  for (;;) {
    copy = common::MakeQuarantineCopy(installDir, path);
    if (copy.made) break;
    // The file is deleted only once its copy exists: a held file is freed first.
    if (!HeldByAProgram(copy.error) || !EndProgramsHolding(path) ||
        !common::PauseUnlessStopped(timing_.quarantinePause, stop))
      return QuarantineOutcome::CopyNotMade;
  }
  // The rows naming the copy reach the history's file before the file is deleted: a program ended
  // at any moment leaves the file in its place or listed with a copy that restores it.
  int historyIdx = 0;
  try {
    history.ExecuteUpdate(
        "INSERT INTO scan_history (idx, time, type, result) "
        "VALUES ((SELECT COALESCE(max(idx), 0) FROM scan_history) + 1, ?, 2, 1);",
        {LocalTimeText(std::time(nullptr))});
    historyIdx = history.ExecuteScalar("SELECT max(idx) FROM scan_history;");
    history.ExecuteUpdate(
        "INSERT INTO deleted_file (idx, history_idx, virus_name, old_path, cur_path) "
        "VALUES ((SELECT COALESCE(max(idx), 0) FROM deleted_file) + 1, ?, ?, ?, ?);",
        {historyIdx, virusName, path, copy.path});
  } catch (...) {
    // Unlisted, the copy could never be restored: the file stays and the copy goes.
    platform::deleteFile(copy.path);
    throw;
  }
  if (writeBack && !writeBack()) {
    platform::deleteFile(copy.path);
    throw std::runtime_error("the virus history could not be written back");
  }
  for (;;) {
    platform::setFileAttributes(path, platform::FILE_ATTRIBUTE_NORMAL);
    if (platform::deleteFile(path)) return QuarantineOutcome::Quarantined;
    const long error = platform::lastError();
    if (HeldByAProgram(error) && EndProgramsHolding(path) && common::PauseUnlessStopped(timing_.quarantinePause, stop))
      continue;
    break;
  }
  // The file stays: its rows are taken back, and its copy goes once the history no longer names it.
  // While it does, restoring the copy would only give back the bytes the file still has.
  bool takenBack = false;
  try {
    history.ExecuteUpdate("DELETE FROM deleted_file WHERE cur_path = ?;", {copy.path});
    history.ExecuteUpdate("DELETE FROM scan_history WHERE idx = ?;", {historyIdx});
    takenBack = !writeBack || writeBack();
  } catch (const CppSQLite3Exception&) {}
  if (takenBack) platform::deleteFile(copy.path);
  return QuarantineOutcome::NotDeleted;
}

}  // namespace sentinel
