// The support mail window: set-up, the address, subject and message checks with their boundaries,
// the four fields captured byte for byte by the local form server, the outcomes (an answer that
// differs only by a trailing line break is not acceptance), a server that never answers, and
// closing while sending.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>

#include "common/resources/resource_module.h"
#include "common/resources/shared_ids.h"
#include "common/support_forms/support_form_ids.h"
#include "courier/courier_ids.h"
#include "courier/ui/CSupportMailDlg.h"
#include "tests/support/qt_test_application.h"
#include "tests/support/recording_message_boxes.h"
#include "tests/support/window_test.h"
#include "tests/surveyor_form_server/form_server_fixture.h"

namespace {

namespace fs = std::filesystem;
using courier::CSupportMailDlg;
using surveyor_tests::RecordName;
using surveyor_tests::ServerInProcess;

// Every box in these tests is expected to carry an OK button and the information icon.
constexpr unsigned kInformation = common::MB_OK | common::MB_ICONINFORMATION;
constexpr const char* kMailPath = "/mail/send.php";
// Each part opens with two dashes before the boundary that the Content-Type header names.
const std::string kDelimiter = "----MULTI-PARTS-FORM-DATA-BOUNDARY";

// The defaults pass every check and include a quoted Korean subject and a two-line message joined
// by "\n".
struct Mail {
  std::string from = "gildong@example.com";
  std::string to = "support@teskarun.example";
  std::string subject = "견적 \"요청\": 2건";
  std::string content = "안녕하세요.\n견적을 부탁드립니다.";
};

// This builds one form part as it should be captured: delimiter, CRLF, disposition line, blank
// line, value, then CRLF.
std::string TextPart(const std::string& name, const std::string& value) {
  return kDelimiter + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
}

class CourierWindowTest : public testsupport::WindowTest {
 protected:
  void SetUp() override {
    // The Qt application must exist before any widget is made, and the Korean resource module
    // supplies the window template and texts.
    testsupport::QtTestApplication();
    common::SetCurrentResourceModule(common::ResourceModule::Load(std::string(TESKAR_INSTALL_DIR) + "/kor.dll"));
    ASSERT_TRUE(common::CurrentResourceModule());
  }
  void TearDown() override { common::SetCurrentResourceModule(nullptr); }

  std::unique_ptr<CSupportMailDlg> MakeWindow(const std::string& url,
                                              std::chrono::seconds timeout = std::chrono::seconds(60)) {
    // The window owns the session. The acceptance answer comes from the resource module, and the
    // server table expects that text to be exactly "발송 완료".
    auto window = std::make_unique<CSupportMailDlg>(std::make_unique<courier::SupportMailSession>(
        common::FormPostSettings{url, common::ResourceText(courier::IDS_ACCEPTANCE_ANSWER), timeout}));
    window->show();
    return window;
  }
  std::unique_ptr<CSupportMailDlg> MakeWindow() { return MakeWindow(server.Url(kMailPath)); }

  static void Fill(CSupportMailDlg& window, const Mail& mail) {
    window.Control<QLineEdit>(courier::IDC_FROM)->setText(QString::fromStdString(mail.from));
    window.Control<QLineEdit>(courier::IDC_TO)->setText(QString::fromStdString(mail.to));
    window.Control<QLineEdit>(courier::IDC_SUBJECT)->setText(QString::fromStdString(mail.subject));
    window.Control<QPlainTextEdit>(courier::IDC_CONTENT)->setPlainText(QString::fromStdString(mail.content));
  }
  static std::string BodyOf(const std::string& raw) { return raw.substr(raw.find("\r\n\r\n") + 4); }

  void SendAndWait(CSupportMailDlg& window) {
    Press(window, courier::IDC_SEND);
    // The window is busy as soon as Send is pressed; it hides itself only after showing the
    // outcome box.
    EXPECT_TRUE(window.IsBusy());
    EXPECT_TRUE(WaitFor([&] { return !window.isVisible(); }));
  }
  std::vector<int> BoxTexts() const {
    std::vector<int> ids;
    for (const testsupport::RecordedBox& box : boxes.Boxes()) ids.push_back(box.textId);
    return ids;
  }

  testsupport::RecordingMessageBoxes boxes;
  // /crlf answers with the acceptance text plus a trailing CRLF; any other path is not given that
  // answer.
  ServerInProcess server{formserver::ServerSettings{.answers = {{kMailPath, "발송 완료"}, {"/crlf", "발송 완료\r\n"}}}};
};

TEST_F(CourierWindowTest, SetUpFromTheTemplate) {
  auto window = MakeWindow();
  EXPECT_EQ(window->windowTitle(), common::ResourceQText(courier::IDS_WINDOW_TITLE));
  const courier::SupportMail empty = window->ReadControls();
  // The concatenation is empty only when all four fields are empty.
  EXPECT_EQ(empty.from + empty.to + empty.subject + empty.content, "");
  EXPECT_TRUE(window->Control<QLabel>(courier::IDC_PROGRESS)->text().isEmpty());
  // Neither Escape nor Enter closes the window, nor sends anything.
  for (const Qt::Key key : {Qt::Key_Escape, Qt::Key_Return}) QTest::keyClick(window.get(), key);
  EXPECT_TRUE(window->isVisible());
  EXPECT_TRUE(boxes.Boxes().empty());
  Fill(*window, {});
  SavePicture(*window, "support-mail");
}

TEST_F(CourierWindowTest, EachCheckRefusesItsBoundaryAndFocusesItsControl) {
  // Only the fields named in a case differ from the defaults. In the first case both addresses are
  // bad, yet only the sender is reported, so the sender is checked first.
  const struct {
    const char* what;
    Mail mail;
    int textId;
    int focus;
  } cases[] = {
      {"sender beginning with @, recipient bad too",
       {.from = "@example.com", .to = "x"},
       courier::IDS_BAD_SENDER,
       courier::IDC_FROM},
      {"sender without a dot", {.from = "gildong@example"}, courier::IDS_BAD_SENDER, courier::IDC_FROM},
      {"seven-character sender", {.from = "a@b.cde"}, courier::IDS_BAD_SENDER, courier::IDC_FROM},
      {"seven-character recipient", {.to = "a@b.cde"}, courier::IDS_BAD_RECIPIENT, courier::IDC_TO},
      {"recipient beginning with @", {.to = "@teskarun.example"}, courier::IDS_BAD_RECIPIENT, courier::IDC_TO},
      {"four-character subject", {.subject = "견적요청"}, courier::IDS_SUBJECT_TOO_SHORT, courier::IDC_SUBJECT},
      {"nine-character message", {.content = "123456789"}, courier::IDS_CONTENT_TOO_SHORT, courier::IDC_CONTENT},
  };
  for (const auto& test : cases) {
    auto window = MakeWindow();
    Fill(*window, test.mail);
    // Boxes are counted before the press, so each refusal must add exactly one box.
    const size_t shown = boxes.Boxes().size();
    Press(*window, courier::IDC_SEND);
    ASSERT_EQ(boxes.Boxes().size(), shown + 1) << test.what;
    EXPECT_EQ(boxes.Boxes().back().textId, test.textId) << test.what;
    EXPECT_EQ(boxes.Boxes().back().captionId, courier::IDS_CHECK_CAPTION) << test.what;
    EXPECT_EQ(boxes.Boxes().back().style, kInformation) << test.what;
    EXPECT_EQ(window->focusWidget(), window->Control<QWidget>(test.focus)) << test.what;
    EXPECT_TRUE(window->isVisible()) << test.what;
    EXPECT_FALSE(window->IsBusy()) << test.what;
  }
  // The shortest that pass: eight-character addresses, five-character subject, ten-character message.
  EXPECT_FALSE(courier::CheckMail({"ab@c.com", "a.b@cdef", "견적 요청", "1234567890"}));
  // No request was recorded, so no refused mail reached the server.
  EXPECT_FALSE(fs::exists(server.Records() / RecordName(1, "request")));
}

TEST_F(CourierWindowTest, TheFourFieldsByteForByteAndTheOutcome) {
  auto window = MakeWindow();
  Mail mail;
  mail.content += "\n" + std::string(20000, 'x');  // longer than a part's usual room: sent whole
  Fill(*window, mail);
  SendAndWait(*window);
  EXPECT_EQ(window->result(), QDialog::Accepted);
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].textId, courier::IDS_SENT);
  EXPECT_EQ(boxes.Boxes()[0].captionId, courier::IDS_OUTCOME_CAPTION);
  EXPECT_EQ(boxes.Boxes()[0].style, kInformation);

  const std::string raw = server.WaitForRecord(1, "request");
  const std::string body = BodyOf(raw);
  // Fields arrive in the order FROM, TO, SUBJECT, CONTENT. Each "\n" in the message becomes
  // "\r\n", and the closing delimiter ends with "--\r".
  EXPECT_EQ(body, TextPart("FROM", "gildong@example.com") + TextPart("TO", "support@teskarun.example") +
                      TextPart("SUBJECT", "견적 \"요청\": 2건") +
                      TextPart("CONTENT", "안녕하세요.\r\n견적을 부탁드립니다.\r\n" + std::string(20000, 'x')) +
                      kDelimiter + "--\r");
  EXPECT_EQ(raw.substr(0, raw.size() - body.size()),
            "POST /mail/send.php HTTP/1.0\r\nHost: 127.0.0.1:" + server.Url("").substr(17) +
                "\r\nUser-Agent: TESKAR UpLoader\r\nAccept: */*\r\n"
                "Content-Type: multipart/form-data; boundary=--MULTI-PARTS-FORM-DATA-BOUNDARY\r\n"
                "Content-Length: " +
                std::to_string(body.size()) + "\r\n\r\n");
}

TEST_F(CourierWindowTest, AnAnswerWithATrailingLineBreakOrNoServerIsNotAcceptance) {
  std::string closedUrl;
  {
    // The server is destroyed at the end of this block, leaving a URL with nothing listening.
    ServerInProcess gone({});
    closedUrl = gone.Url(kMailPath);
  }
  // The three failures are an answer with a trailing CRLF, a path without the acceptance answer,
  // and a closed port.
  for (const std::string& url : {server.Url("/crlf"), server.Url("/elsewhere"), closedUrl}) {
    auto window = MakeWindow(url);
    Fill(*window, {});
    SendAndWait(*window);
    EXPECT_EQ(boxes.Boxes().back().textId, common::IDS_FORM_NOT_SENT) << url;
    EXPECT_EQ(boxes.Boxes().back().captionId, courier::IDS_OUTCOME_CAPTION) << url;
    // Even a failed send closes the window as Accepted, after the not-sent box.
    EXPECT_EQ(window->result(), QDialog::Accepted) << url;
  }
}

TEST_F(CourierWindowTest, AServerThatNeverAnswersEndsAfterTheTransferTimeOut) {
  // This server accepts the request but never answers, so only the 1-second transfer timeout ends
  // the send.
  ServerInProcess silent({.stall = true});
  auto window = MakeWindow(silent.Url(kMailPath), std::chrono::seconds(1));
  Fill(*window, {});
  Press(*window, courier::IDC_SEND);
  auto* progress = window->Control<QLabel>(courier::IDC_PROGRESS);
  ASSERT_TRUE(WaitFor([&] { return progress->text() == common::ResourceQText(common::IDS_FORM_SENDING); }));
  // Send stays disabled while a transfer is running.
  EXPECT_FALSE(window->Control<QWidget>(courier::IDC_SEND)->isEnabled());
  ASSERT_TRUE(WaitFor([&] { return !window->isVisible(); }));
  // Exactly one box is shown: the timeout produces the not-sent outcome once.
  EXPECT_EQ(BoxTexts(), std::vector<int>{common::IDS_FORM_NOT_SENT});
}

TEST_F(CourierWindowTest, ClosingWhileSendingStopsWithoutAnOutcome) {
  ServerInProcess silent({.stall = true});
  // With a 600-second timeout, only the close can end this send within the test.
  auto window = MakeWindow(silent.Url(kMailPath), std::chrono::seconds(600));
  Fill(*window, {});
  Press(*window, courier::IDC_SEND);
  auto* progress = window->Control<QLabel>(courier::IDC_PROGRESS);
  ASSERT_TRUE(WaitFor([&] { return progress->text() == common::ResourceQText(common::IDS_FORM_SENDING); }));
  window->close();  // the system's close, as from the window manager
  // The progress label switches to stopping at once, before the transfer has ended.
  EXPECT_EQ(progress->text(), common::ResourceQText(common::IDS_FORM_STOPPING));
  ASSERT_TRUE(WaitFor([&] { return !window->isVisible(); }));
  EXPECT_EQ(window->result(), QDialog::Rejected);
  EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(CourierWindowTest, CancelAndCloseWithoutSendingCloseAtOnce) {
  // Close gives Rejected and Confirm gives Accepted; neither runs the checks nor sends anything.
  for (const auto& [button, result] :
       {std::pair{common::IDC_CLOSE, QDialog::Rejected}, std::pair{courier::IDC_CONFIRM, QDialog::Accepted}}) {
    auto window = MakeWindow();
    Fill(*window, {});
    Press(*window, button);
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(window->result(), result);
  }
  EXPECT_TRUE(boxes.Boxes().empty());
  EXPECT_FALSE(fs::exists(server.Records() / RecordName(1, "request")));
}

}  // namespace
