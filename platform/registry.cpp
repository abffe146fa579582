/*
 * Emulates the Win32 registry API over the three text hive files of the current Wine prefix,
 * converting string values between the UTF-16 kept in the hives and the UTF-8 handed to callers.
 * Each public call builds a Call, which takes one process-wide recursive mutex and re-syncs the
 * Registry to the prefix named now. HKEY values map to Handles that hold a logical place (hive
 * plus key names) and a Key pointer cached for one hive generation. Reads walk from a hive's root
 * through symbolic links. Writes lock the hive's lock file, refuse while a wineserver runs, find
 * the key again after locking, then save and unlock. A RegistryBatch defers saving: it locks every
 * hive in id order on its first write and saves them together when the outermost batch ends.
 */
#include "platform/registry.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "platform/hive.h"
#include "platform/hive_file.h"
#include "platform/hive_text.h"
#include "platform/hive_wineserver.h"
#include "platform/messages.h"
#include "platform/prefix.h"

namespace platform {

// Predefined keys carry the Win32 handle values.
HKEY const HKEY_CLASSES_ROOT = reinterpret_cast<HKEY>(uintptr_t{0x80000000});
// Each value minus kPredefinedBase indexes Registry::predefined_: HKEY_CURRENT_USER (0x80000001)
// picks entry 1, the root of the user hive.
HKEY const HKEY_CURRENT_USER = reinterpret_cast<HKEY>(uintptr_t{0x80000001});
HKEY const HKEY_LOCAL_MACHINE = reinterpret_cast<HKEY>(uintptr_t{0x80000002});
HKEY const HKEY_USERS = reinterpret_cast<HKEY>(uintptr_t{0x80000003});
HKEY const HKEY_PERFORMANCE_DATA = reinterpret_cast<HKEY>(uintptr_t{0x80000004});
HKEY const HKEY_CURRENT_CONFIG = reinterpret_cast<HKEY>(uintptr_t{0x80000005});
HKEY const HKEY_DYN_DATA = reinterpret_cast<HKEY>(uintptr_t{0x80000006});

namespace {

using hive::HiveFile;
using hive::Key;
using Path = std::vector<std::u16string>;

// These ids index kHives, the hives_ array and every per-hive flag array; a batch locks hives in
// this order.
enum HiveId { kMachineHive, kUserHive, kDefaultUserHive, kHiveCount };
// The name under which HKEY_USERS lists user.reg; it must match the last component of that hive's
// relativeTo below.
constexpr std::u16string_view kUserSid = u"S-1-5-21-0-0-0-1000";
constexpr std::u16string_view kDefaultUser = u".Default";
constexpr std::u16string_view kLinkValueName = u"SymbolicLinkValue";
// follow makes at most kMaxLinkHops + 1 passes over a path, so at most 16 links are followed
// before giving up.
constexpr int kMaxLinkHops = 16;
// Handle values from here up to kPredefinedBase + 6 are the predefined keys; any other value is
// looked up among opened handles.
constexpr uintptr_t kPredefinedBase = 0x80000000;
// Opened handles count up from here by kHandleStep: 0x1000, 0x1004, 0x1008, and so on. A value is
// not handed out twice.
constexpr uintptr_t kFirstHandle = 0x1000;
constexpr uintptr_t kHandleStep = 4;  // like Windows handles: multiples of 4

struct HiveSpec {
  const char* fileName;
  std::u16string_view relativeTo;  // as the hive's header and link targets name it
};
// relativeTo serves twice: as the hive file's own root name and as the prefix linkTarget matches a
// link's target against, one name per component without regard to case.
constexpr std::array<HiveSpec, kHiveCount> kHives = {{
    {"system.reg", u"REGISTRY\\Machine"},
    {"user.reg", u"REGISTRY\\User\\S-1-5-21-0-0-0-1000"},
    {"userdef.reg", u"REGISTRY\\User\\.Default"},
}};

// Where a handle points: a key of a hive (by the names of its path), the HKEY_USERS root that
// lists the user hives, or nothing (HKEY_PERFORMANCE_DATA, HKEY_DYN_DATA).
struct Place {
  // UsersRoot and Nothing places have no key of their own; only InHive places can be read or
  // changed.
  enum Kind { InHive, UsersRoot, Nothing } kind = Nothing;
  int hive = kMachineHive;
  Path path;
};

// An entry of the handle table; access is the mask asked for at open time, checked by grants() on
// each operation.
struct Handle {
  Place place;
  uint32_t access = 0;
  Key* cachedKey = nullptr;  // valid while cachedGeneration is the hive's generation
  uint64_t cachedGeneration = 0;
};

// The outcome of following a path down a hive.
struct Walk {
  int hive = kMachineHive;
  Key* key = nullptr;
  Path path;
  int missingIn = -1;  // the hive where a missing key would have to be created
  // Set when follow added at least one missing key on its way.
  bool created = false;
};

// The text of the last failure on this thread, read by RegistryLastProblem; each Call clears it
// unless it is built with KeepsProblem.
thread_local std::string lastProblem;

// These three types are kept as UTF-16 in the hive but exchanged with callers as UTF-8 bytes.
bool isStringType(uint32_t type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

// Empty components are dropped, so leading, trailing and doubled backslashes vanish. For "a\b":
// begin 0 finds end 1 and takes "a"; begin 2 finds no backslash, takes "b"; begin 4 passes the
// size and ends. An empty subKey gives an empty path, meaning the place itself.
Path splitKeyPath(const std::string& subKey) {
  Path components;
  size_t begin = 0;
  while (begin <= subKey.size()) {
    size_t end = subKey.find('\\', begin);
    if (end == std::string::npos) end = subKey.size();
    if (end > begin) components.push_back(hive::toUtf16(std::string_view(subKey).substr(begin, end - begin)));
    begin = end + 1;
  }
  return components;
}

// Caller bytes as they will be stored: other types are copied unchanged; string types are read as
// UTF-8 and stored as the bytes of their UTF-16 units.
std::vector<uint8_t> storedData(uint32_t type, const void* data, size_t size) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  if (!isStringType(type)) return std::vector<uint8_t>(bytes, bytes + size);
  return hive::bytesOfUnits(hive::toUtf16(std::string_view(reinterpret_cast<const char*>(bytes), size)));
}

// The reverse of storedData, turning stored UTF-16 back into UTF-8 bytes for the caller.
std::vector<uint8_t> narrowData(const hive::Value& value) {
  if (!isStringType(value.type)) return value.data;
  const std::string text = hive::toUtf8(hive::unitsOfBytes(value.data));
  return std::vector<uint8_t>(text.begin(), text.end());
}

// For string types the caller's size is the UTF-8 length, so the value is converted to measure it;
// other data is measured in place.
size_t narrowSize(const hive::Value& value) {
  return isStringType(value.type) ? narrowData(value).size() : value.data.size();
}

// The process's view of the prefix's registry. Every call holds the mutex for its whole run.
class Registry {
 public:
  // Recursive, so a thread may take it again: the stale notice runs under it, and a notice that
  // calls these functions does not deadlock.
  std::recursive_mutex mutex;

  // Called first by every operation: follows a change of WINEPREFIX.
  void sync() {
    const std::filesystem::path prefix = prefixRoot();
    // hives_[0] is null only before the first sync; with the same prefix nothing needs redoing.
    if (prefix == prefix_ && hives_[0]) return;
    // batchLocked_ is cleared here, so a batch that goes on locks the new prefix's hives again on
    // its next write.
    saveAndUnlockAll();  // a batch goes on, on the new prefix
    prefix_ = prefix;
    staleWarned_ = false;  // another machine: its registry is judged afresh
    // Fresh HiveFile objects; the files are read when hive() first refreshes them.
    for (int id = 0; id < kHiveCount; ++id)
      hives_[id] = std::make_unique<HiveFile>(prefix / kHives[id].fileName, std::u16string(kHives[id].relativeTo));
  }

  const std::filesystem::path& prefix() const { return prefix_; }

  // Each access refreshes the hive from its file. A new generation after refresh means the tree
  // was read again, which is when a running wineserver may have left the file behind.
  HiveFile& hive(int id) {
    HiveFile& file = *hives_[id];
    const uint64_t generation = file.generation();
    file.refresh();
    if (file.generation() != generation) warnIfStale();
    return file;
  }

  void setStaleNotice(RegistryNotice notice) { staleNotice_ = std::move(notice); }

  // ---- handles --------------------------------------------------------------------------------

  Handle* handle(HKEY key) {
    // For example HKEY 0x80000007 is past the seven predefined entries, is looked up in handles_,
    // and an unknown value gives nullptr, which callers report as ERROR_INVALID_HANDLE.
    const auto value = reinterpret_cast<uintptr_t>(key);
    if (value >= kPredefinedBase && value < kPredefinedBase + predefined_.size()) {
      Handle& root = predefined_[value - kPredefinedBase];
      root.cachedKey = nullptr;  // logical paths: resolved again on every use
      return &root;
    }
    auto found = handles_.find(value);
    return found == handles_.end() ? nullptr : &found->second;
  }

  // A null key means the handle resolves its place on first use; a given key is stamped with its
  // hive's current generation, so keyOf trusts it until the hive changes.
  HKEY addHandle(Place place, uint32_t access, Key* key) {
    const uintptr_t value = nextHandle_;
    nextHandle_ += kHandleStep;
    Handle handle{std::move(place), access, key, 0};
    if (key) handle.cachedGeneration = hives_[handle.place.hive]->generation();
    handles_.emplace(value, std::move(handle));
    return reinterpret_cast<HKEY>(value);
  }

  bool closeHandle(HKEY key) {
    const auto value = reinterpret_cast<uintptr_t>(key);
    // Closing a predefined key succeeds and leaves it usable; a value closed twice or never opened
    // gives false.
    if (value >= kPredefinedBase && value < kPredefinedBase + predefined_.size()) return true;
    return handles_.erase(value) > 0;
  }

  // The key a handle points at, after a reload too; ERROR_KEY_DELETED when it is gone.
  // *hiveId (when asked) is the hive the key lies in.
  long keyOf(Handle& handle, Key** key, int* hiveId = nullptr) {
    HiveFile& file = hive(handle.place.hive);
    if (file.readError()) return fail(file.readError(), file.problem());
    if (hiveId) *hiveId = handle.place.hive;
    // Fast path: the tree has not been rebuilt since the pointer was cached, so it still points
    // into the live tree.
    if (handle.cachedKey && handle.cachedGeneration == file.generation()) {
      *key = handle.cachedKey;
      return ERROR_SUCCESS;
    }
    Walk walk;
    const bool predefined = &handle >= predefined_.data() && &handle < predefined_.data() + predefined_.size();
    // A predefined root whose path is absent (HKEY_CLASSES_ROOT without Software\Classes) reports
    // follow's own error; an opened key that vanished reports ERROR_KEY_DELETED.
    if (long error = follow(handle.place.hive, handle.place.path, true, {}, &walk))
      return predefined ? error : ERROR_KEY_DELETED;
    // The generation stamp is that of the handle's own hive, so a key reached through a link into
    // another hive is not cached, nor are predefined roots.
    if (!predefined && walk.hive == handle.place.hive) {
      handle.cachedKey = walk.key;
      handle.cachedGeneration = file.generation();
    }
    // The hive really reached after links; changeKey locks this one.
    if (hiveId) *hiveId = walk.hive;
    *key = walk.key;
    return ERROR_SUCCESS;
  }

  // ---- paths and links ------------------------------------------------------------------------

  // Where subKey below the handle's place leads, before any key is looked up.
  long target(const Handle& parent, const std::string& subKey, Place* place) {
    Path components = splitKeyPath(subKey);
    *place = parent.place;
    // A Nothing place opens only itself: HKEY_PERFORMANCE_DATA with "" succeeds, any name below it
    // is not found.
    if (parent.place.kind == Place::Nothing) return components.empty() ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
    if (parent.place.kind == Place::UsersRoot) {
      if (components.empty()) return ERROR_SUCCESS;
      // Under HKEY_USERS the first component picks a user hive regardless of case:
      // ".default\Software" becomes userdef.reg with path {Software}.
      if (hive::sameName(components[0], kDefaultUser)) {
        place->hive = kDefaultUserHive;
      } else if (hive::sameName(components[0], kUserSid)) {
        place->hive = kUserHive;
      } else {
        return ERROR_FILE_NOT_FOUND;
      }
      place->kind = Place::InHive;
      place->path.assign(components.begin() + 1, components.end());
      return ERROR_SUCCESS;
    }
    // Inside a hive the components are appended to the parent's path; no key is looked up yet.
    place->path.insert(place->path.end(), components.begin(), components.end());
    return ERROR_SUCCESS;
  }

  // Follows a path down from a hive's root, through symbolic links (the last component's link
  // only when followLast). Keys missing in a hive marked in `creatable` are created; a key missing
  // elsewhere gives ERROR_FILE_NOT_FOUND with walk->missingIn set.
  long follow(int hiveId, Path path, bool followLast, std::array<bool, kHiveCount> creatable, Walk* walk) {
    for (int hops = 0; hops <= kMaxLinkHops; ++hops) {
      HiveFile& file = hive(hiveId);
      if (file.readError()) return fail(file.readError(), file.problem());
      // Each pass starts again from the root of the current hive, because a link rewrites both the
      // hive and the whole path.
      Key* key = &file.hive().root();
      walk->hive = hiveId;
      walk->path.clear();
      bool redirected = false;
      for (size_t i = 0; i < path.size() && !redirected; ++i) {
        Key* next = key->findSubkey(path[i]);
        if (!next) {
          // Without permission to create here the walk stops, and missingIn tells RegCreateKeyEx
          // which hive it would have to lock.
          if (!creatable[hiveId]) {
            walk->missingIn = hiveId;
            return ERROR_FILE_NOT_FOUND;
          }
          const uint64_t now = hive::currentFileTime();
          next = key->addSubkey(path[i], now);
          key->setModified(now);
          file.changed();
          walk->created = true;
        }
        key = next;
        // The stored name is recorded, not the caller's spelling, so handles keep the key's own
        // case.
        walk->path.push_back(key->name());
        // Links inside the path are always followed; a link at the end only with followLast, which
        // removeKey turns off so that it removes the link itself.
        if (key->isLink() && (i + 1 < path.size() || followLast)) {
          int targetHive = kMachineHive;
          Path targetPath;
          if (!linkTarget(*key, &targetHive, &targetPath)) return ERROR_FILE_NOT_FOUND;
          // The rest of the path is appended to the target. Path {A, L, B} with L linking to
          // \Registry\Machine\X becomes the machine hive with path {X, B}.
          targetPath.insert(targetPath.end(), path.begin() + static_cast<std::ptrdiff_t>(i + 1), path.end());
          hiveId = targetHive;
          path = std::move(targetPath);
          redirected = true;
        }
      }
      if (!redirected) {
        walk->key = key;
        return ERROR_SUCCESS;
      }
    }
    // Reached only when every pass was redirected, so a loop of links ends here.
    return ERROR_FILE_NOT_FOUND;  // a loop of links
  }

  // "\Registry\Machine\...", "\Registry\User\<sid>\..." as a hive and a path in it.
  static bool linkTarget(const Key& link, int* hiveId, Path* path) {
    const hive::Value* value = link.findValue(kLinkValueName);
    // Only a value of type REG_LINK makes a key a usable link; anything else is treated as a
    // broken one.
    if (!value || value->type != REG_LINK) return false;
    // The leading backslash of "\Registry\Machine\X" gives an empty component, which splitKeyPath
    // drops, so it compares cleanly with "REGISTRY\Machine".
    Path components = splitKeyPath(hive::toUtf8(hive::unitsOfBytes(value->data)));
    for (int id = 0; id < kHiveCount; ++id) {
      const Path root = splitKeyPath(hive::toUtf8(kHives[id].relativeTo));
      // A target shorter than a hive's root cannot lie in it; a target matching no hive makes
      // follow report ERROR_FILE_NOT_FOUND.
      if (components.size() < root.size()) continue;
      bool matches = true;
      for (size_t i = 0; i < root.size() && matches; ++i) matches = hive::sameName(components[i], root[i]);
      if (!matches) continue;
      *hiveId = id;
      path->assign(components.begin() + static_cast<std::ptrdiff_t>(root.size()), components.end());
      return true;
    }
    return false;
  }

  // ---- writing --------------------------------------------------------------------------------

  // Makes a hive ready for a change: no wineserver, the lock taken, the tree fresh and sound.
  long beginWrite(int hiveId) {
    // Inside a batch every hive is locked once, on the batch's first write, and stays locked until
    // the batch ends.
    if (batchDepth_ > 0) {
      if (long error = lockForBatch()) return error;
    } else {
      if (long error = refuseWhileServerRuns()) return error;
      std::string problem;
      if (long error = hives_[hiveId]->lock(lockFile(hiveId), &problem)) return fail(error, problem);
    }
    HiveFile& file = hive(hiveId);
    // The hive cannot be written as read; outside a batch its lock is given back here, because
    // callers skip endWrite when beginWrite fails.
    if (long error = file.writeError()) {
      if (batchDepth_ == 0) file.unlock();
      return fail(error, file.problem());
    }
    return ERROR_SUCCESS;
  }

  // Saves the change (unless a batch gathers changes) and lets other writers in.
  long endWrite(int hiveId) {
    // A batch saves only at its end, through saveAndUnlockAll.
    if (batchDepth_ > 0) return ERROR_SUCCESS;
    HiveFile& file = *hives_[hiveId];
    std::string problem;
    const long error = file.save(&problem);
    // Unlocked even when the save failed, so a failed write does not keep other writers out.
    file.unlock();
    return error ? fail(error, problem) : ERROR_SUCCESS;
  }

  void beginBatch() { ++batchDepth_; }

  // Batches nest; only the end of the outermost one saves and unlocks.
  long endBatch() {
    if (batchDepth_ == 0) return ERROR_SUCCESS;
    if (--batchDepth_ > 0) return ERROR_SUCCESS;
    return saveAndUnlockAll();
  }

  // Every hive's unsaved changes are dropped at once, including those gathered by enclosing
  // batches; locks are given back only when the outermost batch ends.
  void abandonBatch() {
    if (batchDepth_ == 0) return;
    --batchDepth_;
    for (auto& file : hives_)
      if (file) file->dropChanges();
    if (batchDepth_ > 0) return;
    for (auto& file : hives_)
      if (file) file->unlock();
    batchLocked_ = false;
  }

  long saveAndUnlockAll() {
    long result = ERROR_SUCCESS;
    for (auto& file : hives_) {
      if (!file) continue;
      std::string problem;
      // The first failure is the one reported, but every hive is still saved and unlocked.
      if (long error = file->save(&problem); error && result == ERROR_SUCCESS) result = fail(error, problem);
      file->unlock();
    }
    batchLocked_ = false;
    return result;
  }

  long fail(long error, const std::string& problem) {
    lastProblem = problem;
    return error;
  }

  // An empty text means writes are expected to go through; otherwise the wineserver's refusal, or
  // the problem of the first hive that cannot be written.
  std::string writeRefusal() {
    if (hive::runningWineserverLock(prefix_)) return hive::wineserverRefusalText(prefix_);
    for (int id = 0; id < kHiveCount; ++id)
      if (hive(id).writeError()) return hive(id).problem();
    return {};
  }

 private:
  long refuseWhileServerRuns() {
    if (hive::runningWineserverLock(prefix_)) return fail(ERROR_ACCESS_DENIED, hive::wineserverRefusalText(prefix_));
    return ERROR_SUCCESS;
  }

  // A batch locks every hive, always in the same order, so two batching processes cannot wait
  // for each other.
  long lockForBatch() {
    if (batchLocked_) return ERROR_SUCCESS;
    if (long error = refuseWhileServerRuns()) return error;
    for (int id = 0; id < kHiveCount; ++id) {
      std::string problem;
      if (long error = hives_[id]->lock(lockFile(id), &problem)) {
        // Locks taken so far are given back, so a failed batch lock holds none.
        for (int locked = 0; locked < id; ++locked) hives_[locked]->unlock();
        return fail(error, problem);
      }
    }
    batchLocked_ = true;
    return ERROR_SUCCESS;
  }

  // The lock file of a hive: in the suite's runtime folder of the prefix, so that no lock files are
  // left among the user's hives; beside the hive only when that folder cannot be used.
  std::filesystem::path lockFile(int id) const {
    const std::string name = std::string(kHives[id].fileName) + ".lock";
    if (const auto runtime = prefixRuntimeFolder()) {
      const std::filesystem::path folder = *runtime / kRegistryLockFolder;
      std::error_code error;
      // An error here is ignored; is_directory decides, and a failed check falls back to a lock
      // beside the hive, for example system.reg.lock in the prefix.
      std::filesystem::create_directory(folder, error);
      if (std::filesystem::is_directory(folder, error)) return folder / name;
    }
    return prefix_ / name;
  }

  // A hive was just read from its file: while a wineserver runs, that file may be behind.
  void warnIfStale() {
    // Warned at most once per prefix, and only while a wineserver holds its lock.
    if (staleWarned_ || !hive::runningWineserverLock(prefix_)) return;
    staleWarned_ = true;
    const std::string text = hive::staleRegistryText(prefix_);
    if (staleNotice_) {
      staleNotice_(text);
    } else {
      // Without a notice set, the warning goes to stderr under the program's short name.
      std::fprintf(stderr, "%s: warning: %s\n", program_invocation_short_name, text.c_str());
    }
  }

  std::filesystem::path prefix_;
  bool staleWarned_ = false;
  RegistryNotice staleNotice_;
  // Null until the first sync; sync then fills every entry.
  std::array<std::unique_ptr<HiveFile>, kHiveCount> hives_;
  std::unordered_map<uintptr_t, Handle> handles_;
  uintptr_t nextHandle_ = kFirstHandle;
  // How many RegistryBatch objects are open and neither committed nor abandoned.
  int batchDepth_ = 0;
  // Set once lockForBatch has locked every hive for the current batch.
  bool batchLocked_ = false;
  // In the order of the HKEY values 0x80000000 to 0x80000006; Nothing entries answer with empty
  // results, and every entry grants full access.
  std::array<Handle, 7> predefined_ = {{
      {{Place::InHive, kMachineHive, {u"Software", u"Classes"}}, KEY_ALL_ACCESS},
      {{Place::InHive, kUserHive, {}}, KEY_ALL_ACCESS},
      {{Place::InHive, kMachineHive, {}}, KEY_ALL_ACCESS},
      {{Place::UsersRoot, kMachineHive, {}}, KEY_ALL_ACCESS},
      {{Place::Nothing, kMachineHive, {}}, KEY_ALL_ACCESS},
      {{Place::InHive, kMachineHive, {u"System", u"CurrentControlSet", u"Hardware Profiles", u"Current"}},
       KEY_ALL_ACCESS},
      {{Place::Nothing, kMachineHive, {}}, KEY_ALL_ACCESS},
  }};
};

Registry& registry() {
  static Registry* instance = new Registry;  // never destroyed: handles may be used at exit
  return *instance;
}

// The common start of every call: the lock, the prefix, a clear problem text.
class Call {
 public:
  enum ProblemText { ClearsProblem, KeepsProblem };  // closing a key keeps the text of the failure before it
  // The lock is taken before sync, so a prefix change and the work that follows are seen together.
  explicit Call(ProblemText problem = ClearsProblem) : guard_(registry().mutex) {
    if (problem == ClearsProblem) lastProblem.clear();
    registry().sync();
  }
  Registry& operator*() { return registry(); }
  Registry* operator->() { return &registry(); }

 private:
  std::lock_guard<std::recursive_mutex> guard_;
};

// MAXIMUM_ALLOWED grants everything; otherwise all needed bits must be present, so a handle opened
// with KEY_QUERY_VALUE alone is refused by RegSetValueEx.
bool grants(const Handle& handle, uint32_t needed) {
  return (handle.access & MAXIMUM_ALLOWED) || (handle.access & needed) == needed;
}

// The order is the enumeration order of HKEY_USERS: index 0 is .Default, index 1 the user.
const std::array<std::u16string_view, 2> kUserHiveNames = {kDefaultUser, kUserSid};

// Runs one change of a key: the hive is locked and fresh while `change` runs on the key found
// again after the lock (another process may have changed the file meanwhile).
template <typename Change>
long changeKey(Registry& reg, Handle& handle, Change change) {
  // HKEY_USERS and the Nothing places have no key to change.
  if (handle.place.kind != Place::InHive) return ERROR_ACCESS_DENIED;
  Key* key = nullptr;
  int hiveId = handle.place.hive;
  if (long error = reg.keyOf(handle, &key, &hiveId)) return error;  // which hive to lock
  if (long error = reg.beginWrite(hiveId)) return error;
  int lockedHive = hiveId;
  // Looked up again after locking, because the file may have been rewritten while the lock was
  // awaited; a key gone meanwhile gives ERROR_KEY_DELETED.
  long result = reg.keyOf(handle, &key, &hiveId);
  if (result == ERROR_SUCCESS && hiveId != lockedHive) result = ERROR_ACCESS_DENIED;  // a link changed meanwhile
  bool changed = false;
  if (result == ERROR_SUCCESS) result = change(*key, &changed);
  // The hive is marked changed only when the change says it altered something.
  if (changed) reg.hive(lockedHive).changed();
  const long saved = reg.endWrite(lockedHive);
  // The change's own error wins over a save error.
  return result ? result : saved;
}

}  // namespace

long RegOpenKeyEx(HKEY parent, const std::string& subKey, uint32_t access, HKEY* result) {
  Call reg;
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  Handle* base = reg->handle(parent);
  if (!base) return ERROR_INVALID_HANDLE;
  Place place;
  if (long error = reg->target(*base, subKey, &place)) return error;
  // HKEY_USERS and Nothing places open without a key; there is nothing to walk.
  if (place.kind != Place::InHive) {
    *result = reg->addHandle(std::move(place), access, nullptr);
    return ERROR_SUCCESS;
  }
  Walk walk;
  if (long error = reg->follow(place.hive, place.path, true, {}, &walk)) return error;
  *result = reg->addHandle({Place::InHive, walk.hive, std::move(walk.path)}, access, walk.key);
  return ERROR_SUCCESS;
}

long RegCreateKeyEx(HKEY parent, const std::string& subKey, uint32_t access, HKEY* result, bool* created) {
  Call reg;
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  if (created) *created = false;
  Handle* base = reg->handle(parent);
  if (!base) return ERROR_INVALID_HANDLE;
  Place place;
  if (long error = reg->target(*base, subKey, &place))
    return error == ERROR_FILE_NOT_FOUND ? ERROR_ACCESS_DENIED : error;
  if (place.kind != Place::InHive) {
    // Only HKEY_USERS itself can be "created"; any name below it or under a Nothing place cannot.
    if (!place.path.empty() || place.kind == Place::Nothing) return ERROR_ACCESS_DENIED;
    *result = reg->addHandle(std::move(place), access, nullptr);
    return ERROR_SUCCESS;
  }
  Walk walk;
  long error = reg->follow(place.hive, place.path, true, {}, &walk);
  // missingIn is set only when a key was missing; a broken link or a read failure is passed
  // through as it is.
  if (error == ERROR_FILE_NOT_FOUND && walk.missingIn >= 0) {
    if (!grants(*base, KEY_CREATE_SUB_KEY)) return ERROR_ACCESS_DENIED;
    // Lock the hive that lacks the key, then walk again: the file may have changed meanwhile.
    std::array<bool, kHiveCount> creatable{};
    error = ERROR_FILE_NOT_FOUND;
    // Each pass locks the hive where the key was found missing and walks again allowing creation
    // there; a path crossing a link can need a second hive, and kHiveCount passes cover them all.
    for (int attempt = 0; attempt < kHiveCount && walk.missingIn >= 0 && !creatable[walk.missingIn]; ++attempt) {
      const int hiveId = walk.missingIn;
      if (long refused = reg->beginWrite(hiveId)) {
        // Hives already locked are saved and unlocked before the refusal is returned, so no lock
        // is left held.
        for (int id = 0; id < kHiveCount; ++id)
          if (creatable[id]) reg->endWrite(id);
        return refused;
      }
      creatable[hiveId] = true;
      walk = Walk{};
      error = reg->follow(place.hive, place.path, true, creatable, &walk);
    }
    for (int id = 0; id < kHiveCount; ++id) {
      if (!creatable[id]) continue;
      // A save failure is reported only when the walk itself succeeded.
      if (long saved = reg->endWrite(id); saved && error == ERROR_SUCCESS) error = saved;
    }
    if (error == ERROR_SUCCESS && created) *created = walk.created;
  }
  if (error) return error;
  // A save may have replaced nothing, but look the key up again through the handle to be safe.
  *result = reg->addHandle({Place::InHive, walk.hive, std::move(walk.path)}, access, nullptr);
  return ERROR_SUCCESS;
}

long RegEnumKeyEx(HKEY key, uint32_t index, std::string* name) {
  Call reg;
  Handle* handle = reg->handle(key);
  if (!handle) return ERROR_INVALID_HANDLE;
  if (!grants(*handle, KEY_ENUMERATE_SUB_KEYS)) return ERROR_ACCESS_DENIED;
  if (handle->place.kind == Place::Nothing) return ERROR_NO_MORE_ITEMS;
  if (handle->place.kind == Place::UsersRoot) {
    // The two user hives are the only subkeys HKEY_USERS shows.
    if (index >= kUserHiveNames.size()) return ERROR_NO_MORE_ITEMS;
    if (name) *name = hive::toUtf8(kUserHiveNames[index]);
    return ERROR_SUCCESS;
  }
  Key* found = nullptr;
  if (long error = reg->keyOf(*handle, &found)) return error;
  // Indexes count the key's subkeys as they are now; each call looks the key up again, so a change
  // between calls shifts them.
  if (index >= found->subkeys().size()) return ERROR_NO_MORE_ITEMS;
  if (name) *name = hive::toUtf8(found->subkeys()[index]->name());
  return ERROR_SUCCESS;
}

long RegEnumValue(HKEY key, uint32_t index, std::string* name, uint32_t* type, std::vector<uint8_t>* data) {
  Call reg;
  Handle* handle = reg->handle(key);
  if (!handle) return ERROR_INVALID_HANDLE;
  if (!grants(*handle, KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
  if (handle->place.kind != Place::InHive) return ERROR_NO_MORE_ITEMS;
  Key* found = nullptr;
  if (long error = reg->keyOf(*handle, &found)) return error;
  if (index >= found->values().size()) return ERROR_NO_MORE_ITEMS;
  const hive::Value& value = found->values()[index];
  if (name) *name = hive::toUtf8(value.name);
  if (type) *type = value.type;
  // String data comes back as UTF-8 bytes, not as stored.
  if (data) *data = narrowData(value);
  return ERROR_SUCCESS;
}

std::string RegKeyIdentity(HKEY key) {
  Call reg;
  Handle* handle = reg->handle(key);
  // An empty identity is answered for handles with no key; real identities start with a digit, so
  // they never collide with it.
  if (!handle || handle->place.kind != Place::InHive) return {};
  Key* found = nullptr;
  int hiveId = kMachineHive;
  if (reg->keyOf(*handle, &found, &hiveId) != ERROR_SUCCESS) return {};
  // The path from the hive's root, in one case: a reload of the hive gives the same text.
  std::u16string path;
  // The walk stops at the hive's root, which has no parent. For example Software\Wine in hive 0
  // gives "0" followed by "\" and each case-folded name.
  for (const Key* step = found; step && step->parent(); step = step->parent()) {
    std::u16string name = step->name();
    for (char16_t& unit : name) unit = hive::foldCase(unit);
    path.insert(0, u"\\" + name);
  }
  return std::to_string(hiveId) + hive::toUtf8(path);
}

long RegQueryInfoKey(HKEY key, RegKeyInfo* info) {
  Call reg;
  Handle* handle = reg->handle(key);
  if (!handle) return ERROR_INVALID_HANDLE;
  // Lengths are counted in UTF-8 bytes; HKEY_PERFORMANCE_DATA and HKEY_DYN_DATA succeed with every
  // count zero.
  if (!grants(*handle, KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
  RegKeyInfo counted{};
  if (handle->place.kind == Place::UsersRoot) {
    counted.subKeys = kUserHiveNames.size();
    for (auto name : kUserHiveNames)
      counted.maxSubKeyLength = std::max<uint32_t>(counted.maxSubKeyLength, hive::toUtf8(name).size());
  } else if (handle->place.kind == Place::InHive) {
    Key* found = nullptr;
    if (long error = reg->keyOf(*handle, &found)) return error;
    counted.subKeys = found->subkeys().size();
    counted.values = found->values().size();
    for (const auto& subkey : found->subkeys())
      counted.maxSubKeyLength = std::max<uint32_t>(counted.maxSubKeyLength, hive::toUtf8(subkey->name()).size());
    for (const auto& value : found->values()) {
      counted.maxValueNameLength = std::max<uint32_t>(counted.maxValueNameLength, hive::toUtf8(value.name).size());
      counted.maxValueDataLength = std::max<uint32_t>(counted.maxValueDataLength, narrowSize(value));
    }
  }
  if (info) *info = counted;
  return ERROR_SUCCESS;
}

long RegQueryValueEx(HKEY key, const std::string& name, uint32_t* type, std::vector<uint8_t>* data) {
  Call reg;
  Handle* handle = reg->handle(key);
  if (!handle) return ERROR_INVALID_HANDLE;
  if (!grants(*handle, KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
  // Places without a key hold no values.
  if (handle->place.kind != Place::InHive) return ERROR_FILE_NOT_FOUND;
  Key* found = nullptr;
  if (long error = reg->keyOf(*handle, &found)) return error;
  const hive::Value* value = found->findValue(hive::toUtf16(name));
  if (!value) return ERROR_FILE_NOT_FOUND;
  if (type) *type = value->type;
  if (data) *data = narrowData(*value);
  return ERROR_SUCCESS;
}

long RegSetValueEx(HKEY key, const std::string& name, uint32_t type, const void* data, size_t size) {
  Call reg;
  Handle* handle = reg->handle(key);
  if (!handle) return ERROR_INVALID_HANDLE;
  // Null data is accepted only with size zero, which stores an empty value.
  if (!data && size) return ERROR_INVALID_PARAMETER;
  if (!grants(*handle, KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
  // Converted before the lock is taken, so the locked span holds only the change itself.
  std::vector<uint8_t> stored = storedData(type, data, size);
  const std::u16string wideName = hive::toUtf16(name);
  return changeKey(*reg, *handle, [&](Key& found, bool* changed) {
    // setValue's result decides whether the modified time moves and the hive is saved.
    if (found.setValue(wideName, type, std::move(stored))) {
      found.setModified(hive::currentFileTime());
      *changed = true;
    }
    return ERROR_SUCCESS;
  });
}

long RegDeleteValue(HKEY key, const std::string& name) {
  Call reg;
  Handle* handle = reg->handle(key);
  if (!handle) return ERROR_INVALID_HANDLE;
  if (!grants(*handle, KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
  const std::u16string wideName = hive::toUtf16(name);
  return changeKey(*reg, *handle, [&](Key& found, bool* changed) {
    // A name that is not present fails, and the hive is left unmarked.
    if (!found.deleteValue(wideName)) return ERROR_FILE_NOT_FOUND;
    found.setModified(hive::currentFileTime());
    *changed = true;
    return ERROR_SUCCESS;
  });
}

namespace {

// Removes the key at subKey (not through a link at its end), with its subtree when allowed.
long removeKey(HKEY parent, const std::string& subKey, bool withSubtree) {
  Call reg;
  Handle* base = reg->handle(parent);
  if (!base) return ERROR_INVALID_HANDLE;
  Place place;
  if (long error = reg->target(*base, subKey, &place)) return error;
  // Roots of hives and the predefined keys themselves stay.
  if (place.kind != Place::InHive || place.path.empty()) return ERROR_ACCESS_DENIED;
  // With an empty or backslash-only subKey the place is the parent itself; that is refused for a
  // predefined parent such as HKEY_CLASSES_ROOT, whose own path is not empty.
  if (subKey.find_first_not_of('\\') == std::string::npos && reinterpret_cast<uintptr_t>(parent) >= kPredefinedBase)
    return ERROR_ACCESS_DENIED;
  Walk walk;
  // A first walk, without the lock, only to learn which hive to lock.
  if (long error = reg->follow(place.hive, place.path, false, {}, &walk)) return error;
  const int hiveId = walk.hive;
  if (long error = reg->beginWrite(hiveId)) return error;
  walk = Walk{};
  // Walked again under the lock; a link changed meanwhile can move the key into another hive,
  // which is refused.
  long result = reg->follow(place.hive, place.path, false, {}, &walk);
  if (result == ERROR_SUCCESS && walk.hive != hiveId) result = ERROR_ACCESS_DENIED;  // moved meanwhile
  if (result == ERROR_SUCCESS) {
    Key* key = walk.key;
    Key* owner = key->parent();
    if (!owner) {
      result = ERROR_ACCESS_DENIED;
    } else if (!withSubtree && !key->subkeys().empty()) {
      result = ERROR_ACCESS_DENIED;
    } else {
      owner->removeSubkey(key);
      owner->setModified(hive::currentFileTime());
      HiveFile& file = reg->hive(hiveId);
      file.keysRemoved();
      file.changed();
    }
  }
  const long saved = reg->endWrite(hiveId);
  return result ? result : saved;
}

}  // namespace

long RegDeleteKey(HKEY parent, const std::string& subKey) { return removeKey(parent, subKey, false); }

long RegDeleteKeyTree(HKEY parent, const std::string& subKey) { return removeKey(parent, subKey, true); }

long RegCloseKey(HKEY key) {
  // Closing keeps the failure text of the call before it.
  Call reg(Call::KeepsProblem);
  return reg->closeHandle(key) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

namespace {
long readValue(HKEY root, const std::string& keyPath, const std::string& name, uint32_t* type,
               std::vector<uint8_t>* data) {
  HKEY key = nullptr;
  // The key is opened with query access only and closed whether the read succeeds or not.
  if (long error = RegOpenKeyEx(root, keyPath, KEY_QUERY_VALUE, &key)) return error;
  const long error = RegQueryValueEx(key, name, type, data);
  RegCloseKey(key);
  return error;
}
}  // namespace

std::optional<std::string> RegReadString(HKEY root, const std::string& keyPath, const std::string& name) {
  uint32_t type = 0;
  std::vector<uint8_t> data;
  // Only REG_SZ and REG_EXPAND_SZ are read as text; REG_MULTI_SZ and every other type give
  // nullopt.
  if (readValue(root, keyPath, name, &type, &data) != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ))
    return std::nullopt;
  std::string text(data.begin(), data.end());
  // Cut at the first NUL, so stored "abc" with its terminator comes back as "abc".
  if (const size_t end = text.find('\0'); end != std::string::npos) text.resize(end);
  return text;
}

std::optional<uint32_t> RegReadDword(HKEY root, const std::string& keyPath, const std::string& name) {
  uint32_t type = 0;
  std::vector<uint8_t> data;
  // Exactly four bytes of type REG_DWORD; anything else gives nullopt.
  if (readValue(root, keyPath, name, &type, &data) != ERROR_SUCCESS || type != REG_DWORD || data.size() != 4)
    return std::nullopt;
  uint32_t value;
  // Copied in host byte order.
  std::memcpy(&value, data.data(), 4);
  return value;
}

long RegWriteValue(HKEY root, const std::string& keyPath, const std::string& name, uint32_t type, const void* data,
                   size_t size) {
  HKEY key = nullptr;
  // Missing keys along keyPath are created; creating still needs KEY_CREATE_SUB_KEY on the root
  // handle.
  if (long error = RegCreateKeyEx(root, keyPath, KEY_SET_VALUE, &key)) return error;
  const long error = RegSetValueEx(key, name, type, data, size);
  RegCloseKey(key);
  return error;
}

long RegWriteString(HKEY root, const std::string& keyPath, const std::string& name, const std::string& value,
                    uint32_t type) {
  // The size includes the terminating NUL, so the stored string ends in one.
  return RegWriteValue(root, keyPath, name, type, value.c_str(), value.size() + 1);
}

long RegWriteDword(HKEY root, const std::string& keyPath, const std::string& name, uint32_t value) {
  return RegWriteValue(root, keyPath, name, REG_DWORD, &value, sizeof value);
}

std::string RegistryWriteRefusal() {
  Call reg;
  return reg->writeRefusal();
}

// No Call here: the text is per thread and needs no lock, and reading it must not clear it.
std::string RegistryLastProblem() { return lastProblem; }

void SetStaleRegistryNotice(RegistryNotice notice) {
  Call reg(Call::KeepsProblem);
  reg->setStaleNotice(std::move(notice));
}

// Read without the registry lock, straight from the prefix named now.
std::string RegistryStaleText() { return hive::staleRegistryText(prefixRoot()); }

bool RegistryMayBeStale() { return hive::runningWineserverLock(prefixRoot()).has_value(); }

RegistryBatch::RegistryBatch() {
  // Only the depth is raised; the hives are locked by the batch's first write.
  Call reg;
  reg->beginBatch();
}

RegistryBatch::~RegistryBatch() {
  // A batch neither committed nor abandoned is committed when it goes out of scope.
  if (!committed_) Commit();
}

long RegistryBatch::Commit() {
  if (committed_) return ERROR_SUCCESS;
  committed_ = true;
  // The mutex is taken directly rather than through Call, so the prefix is not re-synced and a
  // save failure's text is not cleared before it is set.
  std::lock_guard<std::recursive_mutex> guard(registry().mutex);
  return registry().endBatch();
}

void RegistryBatch::Abandon() {
  // Marked committed too, so the destructor does not commit the dropped batch.
  if (committed_) return;
  committed_ = true;
  std::lock_guard<std::recursive_mutex> guard(registry().mutex);
  registry().abandonBatch();
}

}  // namespace platform
