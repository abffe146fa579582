#pragma once
// Messages between the programs of the suite, with the meaning Windows gives them: named mutexes that
// keep a program to one instance, windows found by class name and title, and messages posted to them.
//
// Where they live: a per-user runtime folder ($XDG_RUNTIME_DIR/teskarun, without that variable
// /run/user/<uid>/teskarun when the user has that folder, else /tmp/teskarun-<uid>; mode 0700 and
// refused when another user owns it or others may enter it), with one subfolder per prefix named
// after the prefix folder's device and inode ("<dev hex>-<inode hex>", as wineserver names its own
// folder). Programs on another prefix therefore never see this prefix's mutexes, windows, registered
// messages or service states, however the prefix path is spelled. In that subfolder:
//
//   prefix                the prefix path; when a prefix is first used, the folders of prefixes that
//                         are gone are removed, unless something of theirs still lives
//   mutex/<name>          one lock file per mutex name (open file description locks: byte 1 is held
//                         shared by every handle, so "already exists" means another handle is open;
//                         byte 0 is held exclusively by the owner; byte 0 of the content is '1' while
//                         owned, so a waiter that takes over from a holder that died learns "abandoned")
//   windows/<id>.lock     held (flock) by the window's program while the window lives: a lock nobody
//                         holds is a window whose program ended, swept away by the next look-up
//   windows/<id>.sock     the window's listening Unix stream socket
//   windows/<id>.window   class name, title, process id and creation time of the window; written
//                         after the socket is bound, removed before it goes, so a listed window answers
//   services/<name>.running  held by the program hosting a running service (platform/services.h)
//   registry/<hive>.lock  taken (flock) by a program changing that hive file of the prefix
//                         (platform/registry.h); kept out of the prefix, which is the user's
//   registered-messages   the names given to registerWindowMessage, one per line; line i is 0xC000 + i
//
// A posted message is one short connection that carries (magic, message, wParam, lParam) in 24 bytes
// and closes; the receiver's accept backlog (the system's somaxconn, 4096 here) is its message queue,
// so posting never waits for the receiver.
//
// Handles (NamedMutex, MessageWindow) belong to one thread at a time; the free functions may be
// called from any thread.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/errors.h"

namespace platform {

// The runtime folder of the current prefix (created when missing); nullopt when the prefix folder does
// not exist or the per-user folder is not safe to use.
std::optional<std::filesystem::path> prefixRuntimeFolder();
// Its subfolder of the registry's lock files.
inline constexpr const char* kRegistryLockFolder = "registry";

// The file name that stands for an object name in the runtime folder: letters, digits, "_", "-" and
// "." (not first) as they are, other bytes as %XX; a long name is cut and completed by a hash of the
// whole, so distinct names stay distinct files. Case is kept (Windows object names are case-sensitive).
std::string runtimeObjectFileName(std::string_view name);

// For the platform layer: a lock file that one program holds while something of it lives (a running
// service). take: the held descriptor, nullopt when another program holds it; release removes the
// file; held: whether any program (this one included) holds it now.
std::optional<int> takePresenceLock(const std::filesystem::path& lockFile);
void releasePresenceLock(int descriptor, const std::filesystem::path& lockFile);
bool presenceLockHeld(const std::filesystem::path& lockFile);

// ---------------------------------------------------------------------------------------------------
// Named mutexes (CreateMutex, WaitForSingleObject, ReleaseMutex, CloseHandle).

class NamedMutex {
 public:
  enum class WaitResult {
    Acquired,   // WAIT_OBJECT_0
    Abandoned,  // WAIT_ABANDONED: acquired, but the previous owner ended without releasing it
    Timeout,    // WAIT_TIMEOUT
    Failed,     // WAIT_FAILED
  };
  static constexpr int kInfinite = -1;

  // CreateMutex: opens the mutex of this name, creating it when no handle of any program is open on
  // it. On success lastError() is ERROR_ALREADY_EXISTS (183) when it existed, else 0; initiallyOwned
  // is then honoured only for a mutex that did not exist, as Windows does. "Local\" before the name is
  // the same namespace as none; any other "\" in the name gives ERROR_PATH_NOT_FOUND, an empty name
  // ERROR_INVALID_NAME. nullopt on failure (lastError() says why).
  static std::optional<NamedMutex> create(std::string_view name, bool initiallyOwned);

  NamedMutex(NamedMutex&& other) noexcept;
  NamedMutex& operator=(NamedMutex&& other) noexcept;
  NamedMutex(const NamedMutex&) = delete;
  NamedMutex& operator=(const NamedMutex&) = delete;
  ~NamedMutex();  // CloseHandle: a mutex closed while owned is abandoned (its next owner is told so)

  bool alreadyExisted() const { return alreadyExisted_; }

  // WaitForSingleObject: 0 tries once, kInfinite waits without limit. Ownership is recursive for the
  // handle that owns it; each Acquired needs one release().
  WaitResult wait(int timeoutMs);
  // ReleaseMutex: false with ERROR_NOT_OWNER (288) when this handle does not own it.
  bool release();
  bool owned() const { return recursion_ > 0; }

 private:
  NamedMutex(int descriptor, std::filesystem::path file) : descriptor_(descriptor), file_(std::move(file)) {}
  bool tryTakeOwnership(bool* abandoned);
  void close();

  int descriptor_ = -1;
  std::filesystem::path file_;
  bool alreadyExisted_ = false;
  int recursion_ = 0;
};

// ---------------------------------------------------------------------------------------------------
// Windows and posted messages (FindWindow, PostMessage, RegisterWindowMessage).

// HWND: names one window of any program of the prefix; empty when no window.
struct WindowHandle {
  std::string id;
  explicit operator bool() const { return !id.empty(); }
  bool operator==(const WindowHandle&) const = default;
};

struct PostedMessage {
  uint32_t message = 0;
  uint64_t wParam = 0;
  int64_t lParam = 0;
  bool operator==(const PostedMessage&) const = default;
};

struct WindowInfo {
  WindowHandle handle;
  std::string className;
  std::string title;
  int processId = 0;
};

// Message numbers the suite posts between its programs besides its own.
constexpr uint32_t WM_CLOSE = 0x0010, WM_COMMAND = 0x0111, WM_SYSCOMMAND = 0x0112, WM_APP = 0x8000;
// The second instance of a program asks the first to restore its window and come to the front.
constexpr uint32_t WM_TESKAR_BRING_TO_FRONT = WM_APP + 0x3F00;
// registerWindowMessage answers numbers from here on.
constexpr uint32_t kFirstRegisteredMessage = 0xC000, kLastRegisteredMessage = 0xFFFF;

// A window of this program: the receiving end of posted messages. Serve it from any event loop: wait
// until descriptor() is readable, then call takeMessages() (it never blocks).
class MessageWindow {
 public:
  // CreateWindow: nullopt when the runtime folder cannot be used (lastError() says why).
  static std::optional<MessageWindow> create(std::string_view className, std::string_view title);

  MessageWindow(MessageWindow&& other) noexcept;
  MessageWindow& operator=(MessageWindow&& other) noexcept;
  MessageWindow(const MessageWindow&) = delete;
  MessageWindow& operator=(const MessageWindow&) = delete;
  ~MessageWindow();  // DestroyWindow: gone from every list at once; messages not yet taken are lost

  const WindowHandle& handle() const { return handle_; }
  const std::string& className() const { return className_; }
  const std::string& title() const { return title_; }
  bool setTitle(std::string_view title);  // SetWindowText

  // Readable whenever a message may be waiting.
  int descriptor() const { return pollDescriptor_; }
  // Every message that has fully arrived, in the order the senders posted them.
  std::vector<PostedMessage> takeMessages();

 private:
  struct Connection {
    int descriptor;
    std::string received;
  };
  MessageWindow() = default;
  bool writeDescription();
  void close();

  WindowHandle handle_;
  std::string className_, title_;
  std::filesystem::path folder_;
  int lockDescriptor_ = -1;  // held while the window lives: how listers tell a live window from a stale one
  int listenDescriptor_ = -1;
  int pollDescriptor_ = -1;  // an epoll set of the listening socket and the connections not yet read
  std::vector<Connection> pending_;
};

// EnumWindows: every live window of the prefix, the most recently created first. Entries of programs
// that ended without destroying their windows are removed on the way.
std::vector<WindowInfo> listWindows();
// FindWindow: the most recently created window whose class name and title match; an empty className
// or title matches any. Both compare without regard to ASCII case, as Windows compares them.
WindowHandle findWindow(std::string_view className, std::string_view title);
std::optional<WindowInfo> windowInfo(const WindowHandle& window);  // nullopt when it is gone
bool isWindow(const WindowHandle& window);

// PostMessage: queues the message for the window and returns at once. false with
// ERROR_INVALID_WINDOW_HANDLE when there is no such window, ERROR_NOT_ENOUGH_QUOTA when its queue is
// full.
bool postMessage(const WindowHandle& window, uint32_t message, uint64_t wParam = 0, int64_t lParam = 0);
// PostMessage to HWND_BROADCAST: to every window of the prefix; the number of windows reached.
int broadcastMessage(uint32_t message, uint64_t wParam = 0, int64_t lParam = 0);
// RegisterWindowMessage: the same number for the same name (without regard to ASCII case) in every
// program of the prefix; 0 on failure.
uint32_t registerWindowMessage(std::string_view name);

// What a second instance does instead of running: asks the first one's window to come to the front.
bool requestBringToFront(const WindowHandle& window);

}  // namespace platform
