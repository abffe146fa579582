/*
 * Tests the platform's imitation of Windows named mutexes, message windows, posted and broadcast
 * messages and registered message ids, together with the Qt adapter built on them. Each of these
 * objects belongs to the current prefix. A second TemporaryPrefix sees none of them, a symlinked
 * path to the same prefix sees all of them, and a missing prefix refuses to create them. The
 * cross-process tests start the peer program with a mode string and wait for the report file it
 * writes, or for its exit code. After a prefix has moved away, its runtime folder is swept on
 * another prefix's first use unless something of it still lives.
 */
#include "platform/messages.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <filesystem>

#include "common/messaging/message_window_adapter.h"
#include "platform/files.h"
#include "platform/processes.h"
#include "tests/support/peer_process.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/temporary_prefix.h"

namespace {

namespace fs = std::filesystem;
using platform::NamedMutex;
using WaitResult = NamedMutex::WaitResult;

using testsupport::eventually;
using testsupport::exitCodeOf;
using testsupport::quoted;
using testsupport::waitForReport;

// Starts the MESSAGES_PEER program with one argument string, such as "post <class> <title>
// <message> <wParam> <lParam>".
platform::ProcessHandle startPeer(const std::string& arguments) {
  return testsupport::startPeer(MESSAGES_PEER, arguments);
}

// Messages may arrive after postMessage returns, so the helper keeps draining takeMessages inside
// eventually until at least count have been gathered. It can return more than count if more arrive
// in the same drain.
std::vector<platform::PostedMessage> takeAtLeast(platform::MessageWindow& window, size_t count) {
  std::vector<platform::PostedMessage> messages;
  eventually([&] {
    for (const auto& message : window.takeMessages()) messages.push_back(message);
    return messages.size() >= count;
  });
  return messages;
}

// Each test gets its own prefix, since mutexes and windows exist only within a prefix, and a
// scratch folder where the peer writes its reports.
class MessagesTest : public ::testing::Test {
 protected:
  testsupport::TemporaryPrefix prefix_;
  testsupport::ScratchFolder reports_;
};

// ---- mutexes --------------------------------------------------------------------------------------

TEST_F(MessagesTest, SecondCreatorLearnsItExistsAndCannotOwnItUntilReleased) {
  auto first = NamedMutex::create("teskarun RVXMAIN", true);
  ASSERT_TRUE(first);
  EXPECT_EQ(platform::lastError(), 0);
  EXPECT_FALSE(first->alreadyExisted());
  EXPECT_TRUE(first->owned());

  auto second = NamedMutex::create("teskarun RVXMAIN", true);  // initial ownership ignored: it exists
  ASSERT_TRUE(second);
  EXPECT_EQ(platform::lastError(), platform::ERROR_ALREADY_EXISTS);
  EXPECT_TRUE(second->alreadyExisted());
  EXPECT_FALSE(second->owned());
  // Neither a zero nor a short timeout lets the second handle in while the first owns the mutex.
  EXPECT_EQ(second->wait(0), WaitResult::Timeout);
  EXPECT_EQ(second->wait(20), WaitResult::Timeout);

  ASSERT_TRUE(first->release());
  EXPECT_EQ(second->wait(0), WaitResult::Acquired);
  // Ownership belongs to the handle, not to the process: the first handle released the mutex, and
  // it cannot take it back while the second handle holds it, even in the same process.
  EXPECT_EQ(first->wait(0), WaitResult::Timeout);
}

TEST_F(MessagesTest, OwnershipIsRecursiveAndOnlyTheOwnerReleases) {
  auto owner = NamedMutex::create("recursive", false);
  auto other = NamedMutex::create("recursive", false);
  ASSERT_TRUE(owner && other);
  // A handle that never acquired the mutex cannot release it, and the call sets ERROR_NOT_OWNER.
  EXPECT_FALSE(other->release());
  EXPECT_EQ(platform::lastError(), platform::ERROR_NOT_OWNER);

  EXPECT_EQ(owner->wait(0), WaitResult::Acquired);
  // Ownership counts up: two acquisitions need two releases, and a third release fails because
  // nothing is left to release.
  EXPECT_EQ(owner->wait(0), WaitResult::Acquired);
  EXPECT_TRUE(owner->release());
  EXPECT_EQ(other->wait(0), WaitResult::Timeout);  // still owned once
  EXPECT_TRUE(owner->release());
  EXPECT_FALSE(owner->release());
  EXPECT_EQ(other->wait(0), WaitResult::Acquired);
}

TEST_F(MessagesTest, MutexEndsWithItsLastHandle) {
  {
    // Dropping the only handle at the end of this scope deletes the mutex, so the next create
    // makes a new one.
    auto only = NamedMutex::create("short-lived", true);
    ASSERT_TRUE(only);
  }
  auto again = NamedMutex::create("short-lived", false);
  ASSERT_TRUE(again);
  EXPECT_FALSE(again->alreadyExisted());
  EXPECT_EQ(again->wait(0), WaitResult::Acquired);  // not abandoned: nobody held it open meanwhile
}

TEST_F(MessagesTest, MutexNamesFollowTheWindowsNamespaceRules) {
  auto plain = NamedMutex::create("Name", false);
  ASSERT_TRUE(plain);
  // The "Local\\" prefix names the same object as the bare name, while "Global\\" is a separate
  // namespace.
  EXPECT_TRUE(NamedMutex::create("Local\\Name", false)->alreadyExisted());
  EXPECT_FALSE(NamedMutex::create("name", false)->alreadyExisted());  // names are case-sensitive
  EXPECT_FALSE(NamedMutex::create("Global\\Name", false)->alreadyExisted());

  // The two long names differ only in their last character after 300 'x's, so a name is compared
  // in full and not cut short to a length where the two would collide.
  const std::string longName(300, 'x');
  auto longOne = NamedMutex::create(longName + "1", false);
  ASSERT_TRUE(longOne);
  EXPECT_FALSE(NamedMutex::create(longName + "2", false)->alreadyExisted());
  EXPECT_TRUE(NamedMutex::create(longName + "1", false)->alreadyExisted());
  // Dots and slashes inside a name are taken as plain characters, not as path steps.
  EXPECT_FALSE(NamedMutex::create("../../escape/../x", false)->alreadyExisted());

  // A backslash other than a namespace prefix gives ERROR_PATH_NOT_FOUND, and an empty name gives
  // ERROR_INVALID_NAME.
  EXPECT_FALSE(NamedMutex::create("folder\\name", false));
  EXPECT_EQ(platform::lastError(), platform::ERROR_PATH_NOT_FOUND);
  EXPECT_FALSE(NamedMutex::create("", false));
  EXPECT_EQ(platform::lastError(), platform::ERROR_INVALID_NAME);
}

TEST_F(MessagesTest, MutexHeldByAnotherProcessIsRefusedUntilThatProcessDies) {
  const fs::path report = reports_ / "hold";
  auto holder = startPeer("hold \"teskarun RVXMAIN\" " + quoted(report.string()));
  // The peer writes "acquired" only after it has taken the mutex, so the wait here orders the
  // peer's ownership before this process tries.
  ASSERT_EQ(waitForReport(report), "acquired");

  auto mutex = NamedMutex::create("teskarun RVXMAIN", false);
  ASSERT_TRUE(mutex);
  EXPECT_TRUE(mutex->alreadyExisted());
  EXPECT_EQ(mutex->wait(0), WaitResult::Timeout);

  ASSERT_TRUE(holder.terminate(0));
  // Once the owner has been killed, the next wait reports Abandoned and still hands ownership to
  // the waiting handle.
  EXPECT_EQ(mutex->wait(0), WaitResult::Abandoned);  // its owner died holding it
  EXPECT_TRUE(mutex->owned());
}

TEST_F(MessagesTest, AnotherProcessIsRefusedWhileThisOneHolds) {
  auto mutex = NamedMutex::create("teskarun RVXMAIN", true);
  ASSERT_TRUE(mutex && mutex->owned());
  const fs::path report = reports_ / "hold";
  auto second = startPeer("hold \"teskarun RVXMAIN\" " + quoted(report.string()));
  // The peer's wait(0) fails while this process holds the mutex, so it writes "refused" and exits
  // with 1.
  EXPECT_EQ(exitCodeOf(second), 1u);
  EXPECT_EQ(testsupport::readFile(report), "refused");
}

// ---- windows and messages -------------------------------------------------------------------------

TEST_F(MessagesTest, FindWindowMatchesClassAndTitleEitherMayBeEmpty) {
  // The table shows that class names match without regard to case, that titles must match exactly
  // and not just as a prefix, and that an empty field matches anything while a window must match
  // both fields that are given.
  auto agent = platform::MessageWindow::create("Teskarun::MAIN", "agent");
  auto main = platform::MessageWindow::create("MainDialog", "Teskarun 2.0");
  ASSERT_TRUE(agent && main);

  struct Case {
    const char* className;
    const char* title;
    const platform::MessageWindow* expected;
  } cases[] = {
      {"Teskarun::MAIN", "", &*agent},
      {"teskarun::main", "", &*agent},
      {"", "Teskarun 2.0", &*main},
      {"MainDialog", "Teskarun 2.0", &*main},
      {"Teskarun::MAIN", "Teskarun 2.0", nullptr},
      {"Teskarun", "", nullptr},
      {"", "Teskarun 2", nullptr},
  };
  for (const auto& c : cases) {
    const auto found = platform::findWindow(c.className, c.title);
    // A row with no expected window is compared against a default WindowHandle, the value
    // findWindow gives when nothing matches.
    EXPECT_EQ(found, c.expected ? c.expected->handle() : platform::WindowHandle{}) << c.className << " / " << c.title;
  }
  EXPECT_EQ(platform::findWindow("", ""), main->handle());  // the most recently created

  // Titles can change and may hold line breaks, and the old title no longer finds the window.
  ASSERT_TRUE(agent->setTitle("renamed\nwith a line break"));
  EXPECT_EQ(platform::findWindow("", "renamed\nwith a line break"), agent->handle());
  EXPECT_FALSE(platform::findWindow("", "agent"));
  const auto info = platform::windowInfo(agent->handle());
  ASSERT_TRUE(info);
  EXPECT_EQ(info->className, "Teskarun::MAIN");
  EXPECT_EQ(info->title, "renamed\nwith a line break");
  EXPECT_EQ(platform::listWindows().size(), 2u);
}

TEST_F(MessagesTest, PostedMessagesArriveWholeAndInOrder) {
  auto window = platform::MessageWindow::create("Receiver", "");
  ASSERT_TRUE(window);
  std::vector<platform::PostedMessage> posted;
  // Makes 200 messages whose ids cycle through 16024 to 16026, for example i = 4 gives {16025, 4,
  // -4}, followed by one message with every field at its extreme, so that full-width values are
  // checked too.
  for (uint32_t i = 0; i < 200; ++i) posted.push_back({16024 + i % 3, i, -static_cast<int64_t>(i)});
  posted.push_back({0xFFFFFFFF, UINT64_MAX, INT64_MIN});
  for (const auto& message : posted)
    ASSERT_TRUE(platform::postMessage(window->handle(), message.message, message.wParam, message.lParam));
  // The comparison with the sent vector requires the same order and every field intact.
  EXPECT_EQ(takeAtLeast(*window, posted.size()), posted);
  // takeMessages removes what it returns, so nothing is left afterwards.
  EXPECT_TRUE(window->takeMessages().empty());
}

TEST_F(MessagesTest, MessagePostedByAnotherProcessIsReceived) {
  auto window = platform::MessageWindow::create("Teskarun::MAIN", "agent");
  ASSERT_TRUE(window);
  // The peer exits with 0 once it has posted, and with 3 below when no window has that class.
  auto sender = startPeer("post Teskarun::MAIN \"\" 16026 7 -9");
  EXPECT_EQ(exitCodeOf(sender), 0u);
  EXPECT_EQ(takeAtLeast(*window, 1), (std::vector<platform::PostedMessage>{{16026, 7, -9}}));

  auto nobody = startPeer("post NoSuchClass \"\" 16026 0 0");
  EXPECT_EQ(exitCodeOf(nobody), 3u);
}

TEST_F(MessagesTest, WindowOfAnotherProcessIsFoundAndVanishesWhenItDies) {
  const fs::path report = reports_ / "window";
  auto owner = startPeer("window Teskarun::MAIN agent " + quoted(report.string()));
  // The peer reports the handle's id as text, and a WindowHandle is built back from that text.
  const platform::WindowHandle handle{waitForReport(report)};
  EXPECT_EQ(platform::findWindow("Teskarun::MAIN", ""), handle);
  const auto info = platform::windowInfo(handle);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->processId, owner.pid());
  EXPECT_TRUE(platform::postMessage(handle, 16024));

  ASSERT_TRUE(owner.terminate(0));
  // Once the owner has been killed, its window is no longer found and posting to it fails with
  // ERROR_INVALID_WINDOW_HANDLE.
  EXPECT_FALSE(platform::findWindow("Teskarun::MAIN", ""));
  EXPECT_FALSE(platform::isWindow(handle));
  EXPECT_FALSE(platform::postMessage(handle, 16024));
  EXPECT_EQ(platform::lastError(), platform::ERROR_INVALID_WINDOW_HANDLE);
  // Its leftovers were swept away by the look-up.
  auto folder = platform::prefixRuntimeFolder();
  ASSERT_TRUE(folder);
  // The runtime folder's "windows" subfolder holds one entry per live window, so it being empty
  // means the dead peer's entry has been removed.
  EXPECT_TRUE(fs::is_empty(*folder / "windows"));
}

TEST_F(MessagesTest, DestroyedWindowTakesNoMoreMessages) {
  platform::WindowHandle handle;
  {
    auto window = platform::MessageWindow::create("Gone", "soon");
    ASSERT_TRUE(window);
    handle = window->handle();
    EXPECT_TRUE(platform::isWindow(handle));
  }
  EXPECT_FALSE(platform::isWindow(handle));
  EXPECT_FALSE(platform::postMessage(handle, 1));
  // The lastError check below refers to this made-up handle id, which is refused with
  // ERROR_INVALID_WINDOW_HANDLE.
  EXPECT_FALSE(platform::postMessage(platform::WindowHandle{"../../../etc"}, 1));
  EXPECT_EQ(platform::lastError(), platform::ERROR_INVALID_WINDOW_HANDLE);
}

TEST_F(MessagesTest, AnotherPrefixSeesNoneOfThisPrefixsObjects) {
  auto window = platform::MessageWindow::create("Teskarun::MAIN", "agent");
  auto mutex = NamedMutex::create("teskarun RVXMAIN", true);
  ASSERT_TRUE(window && mutex);
  {
    // While this second prefix lives it is the current one, so neither this prefix's window nor
    // its mutex is visible; once the second prefix ends, the first is current again.
    testsupport::TemporaryPrefix other;
    EXPECT_FALSE(platform::findWindow("Teskarun::MAIN", ""));
    EXPECT_TRUE(platform::listWindows().empty());
    EXPECT_FALSE(platform::postMessage(window->handle(), 16024));
    auto otherMutex = NamedMutex::create("teskarun RVXMAIN", false);
    ASSERT_TRUE(otherMutex);
    EXPECT_FALSE(otherMutex->alreadyExisted());
    EXPECT_EQ(otherMutex->wait(0), WaitResult::Acquired);
  }
  EXPECT_EQ(platform::findWindow("Teskarun::MAIN", ""), window->handle());
  // The same prefix through another spelling of its path is the same machine.
  const auto linked = prefix_.root().parent_path() / "same-prefix";
  // WINEPREFIX is pointed at the symlink to show that a prefix is identified by what it is and not
  // by how its path is spelled, and is set back afterwards so that later steps use the real root.
  fs::create_directory_symlink(prefix_.root(), linked);
  setenv("WINEPREFIX", linked.c_str(), 1);
  EXPECT_EQ(platform::findWindow("Teskarun::MAIN", ""), window->handle());
  EXPECT_TRUE(NamedMutex::create("teskarun RVXMAIN", false)->alreadyExisted());
  setenv("WINEPREFIX", prefix_.root().c_str(), 1);
}

TEST_F(MessagesTest, FoldersOfVanishedPrefixesGoUnlessSomethingOfThemLives) {
  const auto ownFolder = platform::prefixRuntimeFolder();
  ASSERT_TRUE(ownFolder);
  testsupport::TemporaryPrefix gone;
  const auto goneFolder = platform::prefixRuntimeFolder();
  ASSERT_TRUE(goneFolder);
  // The mutex is created and dropped at once and the registered message leaves nothing that lives,
  // so the "gone" prefix keeps only its folder.
  ASSERT_TRUE(NamedMutex::create("used once", true));
  ASSERT_TRUE(platform::registerWindowMessage("TaskbarCreated"));
  testsupport::TemporaryPrefix kept;
  const auto keptFolder = platform::prefixRuntimeFolder();
  auto survivor = platform::MessageWindow::create("Lives", "on");
  ASSERT_TRUE(keptFolder && survivor);
  // Both prefixes vanish from where they were (moved, so no new prefix can take their place).
  fs::rename(gone.root(), gone.root().string() + "-moved");
  fs::rename(kept.root(), kept.root().string() + "-moved");

  testsupport::TemporaryPrefix fresh;
  ASSERT_TRUE(platform::prefixRuntimeFolder());  // its first use looks around
  EXPECT_FALSE(fs::exists(*goneFolder));
  // The "kept" prefix's folder survives its prefix's move because the survivor window still lives.
  EXPECT_TRUE(fs::exists(*keptFolder));
  EXPECT_TRUE(fs::exists(*ownFolder));  // a prefix that is still there keeps its folder
}

// A prefix may get the inode of a removed one, and so find that prefix's folder still there.
TEST_F(MessagesTest, AFolderLeftByARemovedPrefixWithTheSameInodeIsKept) {
  const auto ownFolder = platform::prefixRuntimeFolder();
  ASSERT_TRUE(ownFolder);
  // The folder's "prefix" file is made to name a path that does not exist, as if it had been left
  // by a removed prefix. The lookup just after still returns the same folder to the live prefix.
  testsupport::writeFile(*ownFolder / "prefix", (reports_ / "removed-prefix").string());
  ASSERT_EQ(platform::prefixRuntimeFolder(), ownFolder);  // nothing of this prefix lives

  {
    testsupport::TemporaryPrefix fresh;
    ASSERT_TRUE(platform::prefixRuntimeFolder());  // its first use looks around
  }
  // Another prefix's sweep must not take this folder, because its prefix still exists at the same
  // inode.
  EXPECT_TRUE(fs::exists(*ownFolder));
}

TEST_F(MessagesTest, MissingPrefixRefusesObjects) {
  // A WINEPREFIX that does not exist makes window and mutex creation fail with
  // ERROR_PATH_NOT_FOUND. It is restored afterwards so that the fixture's teardown sees its own
  // prefix.
  setenv("WINEPREFIX", (reports_ / "no-such-prefix").c_str(), 1);
  EXPECT_FALSE(platform::MessageWindow::create("x", "y"));
  EXPECT_FALSE(NamedMutex::create("x", false));
  EXPECT_EQ(platform::lastError(), platform::ERROR_PATH_NOT_FOUND);
  setenv("WINEPREFIX", prefix_.root().c_str(), 1);
}

TEST_F(MessagesTest, RegisteredMessagesAreSharedByName) {
  const uint32_t taskbarCreated = platform::registerWindowMessage("TaskbarCreated");
  EXPECT_GE(taskbarCreated, platform::kFirstRegisteredMessage);
  EXPECT_LE(taskbarCreated, platform::kLastRegisteredMessage);
  // Registered names match without regard to case, so this call returns the same id, while a
  // different name gets a different non-zero id and an empty name gets 0.
  EXPECT_EQ(platform::registerWindowMessage("taskbarcreated"), taskbarCreated);
  const uint32_t other = platform::registerWindowMessage("Another");
  EXPECT_NE(other, 0u);
  EXPECT_NE(other, taskbarCreated);
  EXPECT_EQ(platform::registerWindowMessage("TaskbarCreated"), taskbarCreated);
  EXPECT_EQ(platform::registerWindowMessage(""), 0u);
}

TEST_F(MessagesTest, BroadcastReachesEveryWindow) {
  auto first = platform::MessageWindow::create("A", "");
  auto second = platform::MessageWindow::create("B", "");
  ASSERT_TRUE(first && second);
  const uint32_t taskbarCreated = platform::registerWindowMessage("TaskbarCreated");
  // broadcastMessage returns how many windows it reached, which is both windows of this prefix.
  EXPECT_EQ(platform::broadcastMessage(taskbarCreated), 2);
  EXPECT_EQ(takeAtLeast(*first, 1).front().message, taskbarCreated);
  EXPECT_EQ(takeAtLeast(*second, 1).front().message, taskbarCreated);
}

// ---- the Qt adapter -------------------------------------------------------------------------------

TEST_F(MessagesTest, AdapterSignalsEachMessageAndTheBringToFrontRequest) {
  static int argc = 1;
  static char name[] = "tests_platform_messages";
  static char* argv[] = {name, nullptr};
  // These are static because Qt allows one QCoreApplication per process and needs argc and argv to
  // stay valid for as long as it lives.
  static QCoreApplication application(argc, argv);

  auto adapter = common::MessageWindowAdapter::create("MainDialog", "Teskarun 2.0");
  ASSERT_TRUE(adapter);
  std::vector<platform::PostedMessage> received;
  int bringToFront = 0;
  QObject::connect(adapter.get(), &common::MessageWindowAdapter::messageReceived,
                   [&](quint32 message, quint64 wParam, qint64 lParam) {
                     received.push_back({message, wParam, lParam});
                   });
  QObject::connect(adapter.get(), &common::MessageWindowAdapter::bringToFrontRequested, [&] { ++bringToFront; });

  // What a second instance does: find the first by its title and ask it forward.
  const auto first = platform::findWindow("", "Teskarun 2.0");
  ASSERT_EQ(first, adapter->handle());
  // The bring-to-front request arrives as its own signal and not as a messageReceived, since
  // received ends up holding only the one posted message.
  ASSERT_TRUE(platform::requestBringToFront(first));
  ASSERT_TRUE(platform::postMessage(first, 16025, 1, 2));
  // Signals are delivered only while the Qt event loop runs, so the polling calls processEvents
  // each time round.
  EXPECT_TRUE(eventually([&] {
    QCoreApplication::processEvents();
    return bringToFront == 1 && received.size() == 1;
  }));
  EXPECT_EQ(received, (std::vector<platform::PostedMessage>{{16025, 1, 2}}));
}

}  // namespace
