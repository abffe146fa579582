// What the two support programs share: the checks of their forms, and the post of a form with its
// acceptance text, time-out and stop, against real servers on 127.0.0.1.
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "common/support_forms/form_checks.h"
#include "common/support_forms/form_post.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "platform/well_known_keys.h"
#include "tests/support/http_test_server.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/temporary_prefix.h"
#include "tests/surveyor_form_server/form_server_fixture.h"

namespace {

using surveyor_tests::ServerInProcess;

// The cases follow one rule: at least eight characters (counted as characters, not bytes), an @
// that is not first, and a . anywhere after the first character.
TEST(FormChecks, AddressesAsTheFormsJudgeThem) {
  const struct {
    const char* address;
    bool passes;
  } cases[] = {
      {"ab@c.com", true},    // eight characters
      {"a@b.cde", false},    // seven
      {"@bc.defgh", false},  // "@" first
      {"abc@defgh", false},  // no "."
      {".ab@c.def", false},  // "." first
      {"a.b@cdefg", true},   // the first "." before the "@": the positions are not compared
      {"ab.cd@efg", true},
      {"abcdefg@.", true},         // the "." only needs to come after the first character
      {"홍길동@예시.한국", true},  // ten characters
      {"홍@예.한국", false},       // six characters, though more than seven bytes
      {"", false},
  };
  for (const auto& test : cases) EXPECT_EQ(common::IsPlausibleMailAddress(test.address), test.passes) << test.address;
}

TEST(FormChecks, CharactersAreCountedNotBytes) {
  EXPECT_EQ(common::CharacterCount(""), 0u);
  EXPECT_EQ(common::CharacterCount("abcd"), 4u);
  // Two Hangul syllables are six bytes in UTF-8 but count as two characters.
  EXPECT_EQ(common::CharacterCount("한글"), 2u);
  // CR LF counts as two characters, not as one line break.
  EXPECT_EQ(common::CharacterCount("a\r\nb"), 4u);
  EXPECT_EQ(common::CharacterCount("\x80\x80x"), 2u);  // stray continuation bytes: the first counts
}

// Each post sends one FROM field and must read back the mail form's text within one second; the
// default stop token never stops.
class FormPost : public ::testing::Test {
 protected:
  common::FormPostOutcome Post(const std::string& url, std::stop_token stop = {}) {
    return common::PostSupportForm({{"FROM", "a@b.example", false}},
                                   {.url = url, .acceptText = "발송 완료", .transferTimeout = std::chrono::seconds(1)},
                                   stop);
  }
  testsupport::HttpTestServer server;
};

// Acceptance needs an exact match, except that the answer ends at its first zero byte: the text is
// 13 bytes, the zero is the 14th, and "tail" brings the length to 18.
TEST_F(FormPost, AcceptedOnlyWhenTheAnswerIsTheAcceptanceTextExactly) {
  const struct {
    const char* what;
    testsupport::HttpReply reply;
    bool accepted;
  } cases[] = {
      {"the text", {.body = "발송 완료"}, true},
      {"the text and a line break", {.body = "발송 완료\r\n"}, false},
      {"another text", {.body = "실패"}, false},
      {"an empty answer", {.body = ""}, false},
      {"the text cut at a zero byte", {.body = std::string("발송 완료\0tail", 18)}, true},
      {"a closed connection", {.closeWithoutAnswer = true}, false},
  };
  for (const auto& test : cases) {
    server.answer("/mail/send.php", test.reply);
    const common::FormPostOutcome outcome = Post(server.url("/mail/send.php"));
    EXPECT_EQ(outcome.accepted, test.accepted) << test.what;
    // The failure text is empty exactly when the post was accepted.
    EXPECT_EQ(outcome.failure.empty(), test.accepted) << test.what << ": " << outcome.failure;
    EXPECT_FALSE(outcome.stopped);
  }
  // The server keeps every request; the first one shows the agent and the body the builder makes
  // for the same field.
  const testsupport::RecordedRequest request = server.requests().at(0);
  EXPECT_EQ(request.header("User-Agent"), "TESKAR UpLoader");
  EXPECT_EQ(request.body, common::BuildMultipartBody({{"FROM", "a@b.example", false}}));
}

TEST_F(FormPost, NoServerAndAServerThatNeverAnswers) {
  // A port that was just free: nobody listens there.
  std::string closedUrl;
  {
    testsupport::HttpTestServer gone;
    closedUrl = gone.url("/mail/send.php");
  }
  const common::FormPostOutcome refused = Post(closedUrl);
  EXPECT_FALSE(refused.accepted);
  EXPECT_FALSE(refused.failure.empty());

  // This server records the request but never answers, so the one-second transfer time-out ends
  // the post, which counts as a failure and not as a stop.
  ServerInProcess silent({.stall = true});
  const common::FormPostOutcome timedOut = Post(silent.Url("/mail/send.php"));
  EXPECT_FALSE(timedOut.accepted);
  EXPECT_FALSE(timedOut.stopped);
  EXPECT_FALSE(timedOut.failure.empty());
  EXPECT_NE(silent.WaitForRecord(1, "txt").find("answer: none"), std::string::npos);
}

TEST_F(FormPost, AStopEndsTheWaitForAnAnswer) {
  ServerInProcess silent({.stall = true});
  std::stop_source stop;
  // The stopper waits until the request is recorded, so the stop lands while the post waits for an
  // answer; with a 600-second time-out, only the stop can end it in time.
  std::thread stopper([&] {
    silent.WaitForRecord(1, "request");
    stop.request_stop();
  });
  const common::FormPostOutcome outcome = common::PostSupportForm(
      {{"FROM", "a@b.example", false}},
      {.url = silent.Url("/f"), .acceptText = "x", .transferTimeout = std::chrono::seconds(600)}, stop.get_token());
  stopper.join();
  EXPECT_FALSE(outcome.accepted);
  EXPECT_TRUE(outcome.stopped);
}

// The maker's forms read the machine's ANSI code page: the texts (values and the attachment's path)
// go in it, the attachment's bytes as they are.
TEST_F(FormPost, TextsGoInTheMachinesAnsiCodePage) {
  // Each case gets a fresh machine, so one case's ACP value never reaches the next; the file's
  // content passes unconverted while the subject and the path are converted.
  const struct {
    const char* what;
    const char* ansiCodePage;  // nullptr: the machine names none
    std::string subject, filename;
  } cases[] = {
      {"a Korean machine", "949", "\xc7\xd1\xb1\xdb \xb9\xae\xc0\xc7", "C:\\\xb9\xae\xc0\xc7.txt"},
      {"a Western machine, which has no Hangul", "1252", "?? ??", "C:\\??.txt"},
      {"a machine that names none", nullptr, "한글 문의", "C:\\문의.txt"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.what);
    testsupport::TemporaryPrefix machine;
    // With no value written the machine names no code page, and the texts go as UTF-8, as the
    // third case expects.
    if (test.ansiCodePage)
      ASSERT_EQ(platform::RegWriteString(platform::HKEY_LOCAL_MACHINE, platform::keys::kNlsCodePage, "ACP",
                                         test.ansiCodePage),
                platform::ERROR_SUCCESS);
    // The file lies on the fresh machine's drive C, so the Windows path in the FILE part names it.
    testsupport::writeFile(machine.onDriveC("문의.txt"), "본문 그대로");
    server.answer("/ask", {.body = "OK"});
    const common::FormPostOutcome outcome = common::PostSupportForm(
        {{"SUBJECT", "한글 문의", false}, {"FILE", "C:\\문의.txt", true}},
        {.url = server.url("/ask"), .acceptText = "OK", .transferTimeout = std::chrono::seconds(5)}, {});
    EXPECT_TRUE(outcome.accepted) << outcome.failure;
    // The server keeps requests across cases, so the latest one is this case's.
    const std::string body = server.requests().back().body;
    EXPECT_NE(body.find("name=\"SUBJECT\"\r\n\r\n" + test.subject + "\r\n"), std::string::npos) << body;
    EXPECT_NE(body.find("filename=\"" + test.filename +
                        "\"\r\nContent-Type: application/octet-stream\r\n\r\n본문 그대로\r\n"),
              std::string::npos)
        << body;
  }
}

// When the variable is unset, the module's URL stands; when it is set, its address replaces the
// scheme and host and the path is kept, and a URL without a path gives the server's root.
TEST(SupportFormUrl, TheModulesUrlOrTheSamePathOnALocalServer) {
  unsetenv("TESKARUN_SUPPORT_SERVER");
  EXPECT_EQ(common::SupportFormUrl("http://support.teskarun.example/qna/upload.php"),
            "http://support.teskarun.example/qna/upload.php");
  setenv("TESKARUN_SUPPORT_SERVER", "http://127.0.0.1:8080/", 1);
  EXPECT_EQ(common::SupportFormUrl("http://support.teskarun.example/qna/upload.php"),
            "http://127.0.0.1:8080/qna/upload.php");
  EXPECT_EQ(common::SupportFormUrl("support.teskarun.example"), "http://127.0.0.1:8080/");
  // Unset again so that later tests in the process see the module's URLs.
  unsetenv("TESKARUN_SUPPORT_SERVER");
}

}  // namespace
