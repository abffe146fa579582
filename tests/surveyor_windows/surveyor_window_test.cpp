// The support request window: its set-up, each check with its boundary, the consent rule, the
// form captured byte for byte by the local form server with and without an attachment, the
// outcomes, a server that never answers, closing while sending, two requests at once, and a report
// file that cannot be written.
#include <sys/stat.h>

#include <QLabel>
#include <QSignalSpy>

#include "surveyor/support_request.h"
#include "tests/report_collector/report_machine.h"
#include "tests/support/shell_quoted.h"
#include "tests/surveyor_windows/surveyor_window_fixture.h"
#include "tools/teskarun-demo/demo_machine.h"

namespace surveyor_tests {
namespace {

using surveyor::CTeskarReportDlg;

// Full style of the check and outcome boxes, compared as one value so that any extra icon or
// button flag fails the match.
constexpr unsigned kInformation = common::MB_OK | common::MB_ICONINFORMATION;

// The CONTENT part of the standard entries: the edit's line break sent as CR LF.
const std::string kContentAsSent = "설치 도중에 멈춥니다.\r\n다시 해도 같습니다.";

// Rebuilds the whole body the window should send, part by part in the order the form server
// records them. The report is passed in because its content depends on the machine and is taken
// from the recorded body; ExpectWholeReport checks that it is whole.
std::string ExpectedBody(const Entries& entries, const std::string& qaType, const std::string& attachmentContent,
                         const std::string& report) {
  // OSTYPE and AGREE always go as the fixed texts "6" and "0", whatever the entries. qaType is the
  // chosen kind's code as text: "1" for index 1 and "2" for the default index 0, as
  // QuestionKindsAndTheirCodes maps them.
  return TextPart("OSTYPE", "6") + TextPart("AGREE", "0") + TextPart("NAME", entries.name) +
         TextPart("EMAIL", entries.email) + TextPart("QATYPE", qaType) + TextPart("SUBJECT", entries.subject) +
         TextPart("CONTENT", kContentAsSent) + FilePart("ATTACH", entries.attachment, attachmentContent) +
         FilePart("INFO", kReportPath, report) + BodyEnd();
}

// The INFO part of a recorded body: the report as it was sent.
std::string SentReport(const std::string& body) {
  // Split with the same boundary string that the Content-Type line announces, so a body whose
  // delimiters differ does not parse.
  const auto parts = formserver::ParseMultipart(body, "--MULTI-PARTS-FORM-DATA-BOUNDARY");
  // Nine parts: OSTYPE, AGREE, NAME, EMAIL, QATYPE, SUBJECT, CONTENT, ATTACH and INFO. A failed
  // parse or a wrong count is recorded as a failure here, and an empty string is returned so the
  // caller's comparisons fail instead of indexing past the end.
  EXPECT_TRUE(parts && parts->size() == 9u);
  // Index 8 is the ninth part, INFO.
  return parts && parts->size() == 9u ? (*parts)[8].content : std::string();
}

// A report whose length line adds up to the rest of it.
void ExpectWholeReport(const std::string& text) {
  // The first line holds the section lengths as ten-digit fields eleven characters apart, so
  // section n's length starts at n × 11; that line must end at character 87.
  const size_t lineEnd = text.find("\r\n");
  ASSERT_EQ(lineEnd, 87u) << text.substr(0, 100);
  size_t total = 0;
  for (int section = 0; section < report::kSectionCount; ++section) total += std::stoul(text.substr(section * 11, 10));
  // The lengths together cover everything after the header line and its CR LF, hence 87 + 2 = 89
  // bytes taken off the size.
  EXPECT_EQ(total, text.size() - 89);
  // A known service record must begin a line, so a report cut short after a plausible header still
  // fails.
  EXPECT_NE(text.find("\r\n8HKEY_LOCAL_MACHINE;System\\CurrentControlSet\\Services\\RpcSs;ImagePath;"),
            std::string::npos);
}

// The window as built from its template before any input: three kinds in resource order with the
// first chosen, consent given, no progress text and no attachment.
TEST_F(SurveyorWindowTest, SetUpFromTheTemplate) {
  auto window = MakeWindow();
  EXPECT_EQ(window->windowTitle(), common::ResourceQText(surveyor::IDS_WINDOW_TITLE));
  auto* kinds = window->Control<QComboBox>(surveyor::IDC_QUESTION_KIND);
  ASSERT_TRUE(kinds);
  ASSERT_EQ(kinds->count(), 3);
  EXPECT_EQ(kinds->itemText(0), common::ResourceQText(surveyor::IDS_KIND_PRODUCT_USE));
  EXPECT_EQ(kinds->itemText(1), common::ResourceQText(surveyor::IDS_KIND_ERROR_REPORT));
  EXPECT_EQ(kinds->itemText(2), common::ResourceQText(surveyor::IDS_KIND_OTHER));
  EXPECT_EQ(kinds->currentIndex(), 0);
  EXPECT_TRUE(window->Control<QRadioButton>(surveyor::IDC_CONSENT_AGREE)->isChecked());
  EXPECT_NE(window->Control<QRadioButton>(surveyor::IDC_CONSENT_REFUSE)->styleSheet().indexOf("#fcfdfd"), -1);
  EXPECT_TRUE(window->Control<QLabel>(surveyor::IDC_PROGRESS)->text().isEmpty());
  EXPECT_FALSE(window->windowIcon().isNull());
  EXPECT_EQ(window->ReadControls().attachment, "");
  // Neither Escape nor Enter closes the window.
  for (const Qt::Key key : {Qt::Key_Escape, Qt::Key_Return}) QTest::keyClick(window.get(), key);
  // Both key presses have been sent, and the window must still be shown.
  EXPECT_TRUE(window->isVisible());
  SavePicture(*window, "support-request");
}

// Each case moves one entry of the otherwise passing defaults just past its limit. It expects the
// matching information box, focus on the offending control, and the window left open and idle.
TEST_F(SurveyorWindowTest, EachCheckRefusesItsBoundaryAndFocusesItsControl) {
  // The last case fails both the name and the address, yet only the name box may appear: the
  // checks run in order and stop at the first failure.
  const struct {
    const char* what;
    Entries entries;
    int textId;
    int focus;
  } cases[] = {
      {"one-character name", {.name = "홍"}, surveyor::IDS_NAME_TOO_SHORT, surveyor::IDC_NAME},
      {"empty name", {.name = ""}, surveyor::IDS_NAME_TOO_SHORT, surveyor::IDC_NAME},
      {"seven-character address", {.email = "a@b.cde"}, surveyor::IDS_BAD_ADDRESS, surveyor::IDC_EMAIL},
      {"address beginning with @", {.email = "@example.com"}, surveyor::IDS_BAD_ADDRESS, surveyor::IDC_EMAIL},
      {"address without a dot", {.email = "gildong@example"}, surveyor::IDS_BAD_ADDRESS, surveyor::IDC_EMAIL},
      {"four-character subject", {.subject = "설치문제"}, surveyor::IDS_SUBJECT_TOO_SHORT, surveyor::IDC_SUBJECT},
      {"nine-character message",
       {.content = "아홉 글자 내용임"},
       surveyor::IDS_CONTENT_TOO_SHORT,
       surveyor::IDC_CONTENT},
      {"name checked before the address",
       {.name = "A", .email = "x"},
       surveyor::IDS_NAME_TOO_SHORT,
       surveyor::IDC_NAME},
  };
  // A fresh window for each case, so focus and entries left by one case cannot leak into the next.
  for (const auto& test : cases) {
    auto window = MakeWindow();
    Fill(*window, test.entries);
    // The recorder keeps boxes from earlier cases, so the count is taken before the press and
    // exactly one new box must follow.
    const size_t shown = boxes.Boxes().size();
    Press(*window, surveyor::IDC_SUBMIT);
    ASSERT_EQ(boxes.Boxes().size(), shown + 1) << test.what;
    const testsupport::RecordedBox& box = boxes.Boxes().back();
    EXPECT_EQ(box.textId, test.textId) << test.what;
    EXPECT_EQ(box.captionId, surveyor::IDS_CHECK_CAPTION) << test.what;
    EXPECT_EQ(box.style, kInformation) << test.what;
    EXPECT_EQ(window->focusWidget(), window->Control<QWidget>(test.focus)) << test.what;
    EXPECT_FALSE(window->IsBusy()) << test.what;
    EXPECT_TRUE(window->isVisible()) << test.what;
    EXPECT_EQ(window->ReadControls().name, test.entries.name) << test.what;  // the entries stay
  }
  // The shortest entries that pass: two-character name, eight-character address with its first
  // "." before the "@", five-character subject, ten-character message.
  EXPECT_FALSE(surveyor::CheckRequest(
      {.name = "홍길", .email = "a.b@cdef", .subject = "설치 문제", .content = "열 글자 내용입니다."}));
  // No case above reached the form server, since its first request record never appeared.
  EXPECT_FALSE(fs::exists(server.Records() / RecordName(1, "request")));
}

// With consent refused, the window warns and stops before the report is written or anything is
// sent. Afterwards neither the report file nor a server record exists.
TEST_F(SurveyorWindowTest, TheRefusingButtonAsksForConsentAndSendsNothing) {
  auto window = MakeWindow();
  Fill(*window, {.refuse = true});
  Press(*window, surveyor::IDC_SUBMIT);
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  // Unlike the check boxes, this box is compared by its resolved text and caption and carries the
  // warning icon.
  EXPECT_EQ(boxes.Boxes()[0].text, "수집하는 시스템 항목의 동의함을 선택해 주십시오.");
  EXPECT_EQ(boxes.Boxes()[0].caption, "Teskarun");
  EXPECT_EQ(boxes.Boxes()[0].style, common::MB_OK | common::MB_ICONWARNING);
  EXPECT_FALSE(window->IsBusy());
  EXPECT_TRUE(window->isVisible());
  EXPECT_FALSE(platform::fileExists(kReportPath));
  EXPECT_FALSE(fs::exists(server.Records() / RecordName(1, "request")));
}

TEST_F(SurveyorWindowTest, QuestionKindsAndTheirCodes) {
  auto window = MakeWindow();
  // Codes do not follow list order: index 0 sends 2, index 1 sends 1, and index 2 sends 3.
  for (const auto& [index, code] : {std::pair{0, 2}, std::pair{1, 1}, std::pair{2, 3}}) {
    window->Control<QComboBox>(surveyor::IDC_QUESTION_KIND)->setCurrentIndex(index);
    EXPECT_EQ(window->ReadControls().questionKind, code) << index;
  }
  // A kind text that is not in the given list yields 0.
  EXPECT_EQ(surveyor::QuestionKindCode("다른 문의", {"a", "b", "c"}), 0);
}

TEST_F(SurveyorWindowTest, AnAcceptedRequestWithAnAttachmentByteForByte) {
  const std::string attachmentPath = "C:\\users\\tester\\첨부 자료 (1).bin";
  // The bytes include a NUL, a CR LF and the multipart delimiter itself. Any text handling or
  // delimiter scanning in the sender would change what arrives; the path also has spaces,
  // parentheses and Hangul.
  const std::string attachment = std::string("\0\x01\xFE\r\n", 5) + kDelimiter + "\r\n끝";
  testsupport::writeFile(platform::toHostPath(attachmentPath).value(), attachment);
  auto window = MakeWindow();
  const Entries entries{.kindIndex = 1, .attachment = attachmentPath};
  Fill(*window, entries);
  SubmitAndWait(*window);

  EXPECT_EQ(window->result(), QDialog::Accepted);
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].textId, surveyor::IDS_ACCEPTED);
  EXPECT_EQ(boxes.Boxes()[0].captionId, surveyor::IDS_OUTCOME_CAPTION);
  EXPECT_EQ(boxes.Boxes()[0].style, kInformation);
  // The report file written for sending is deleted once the request ends.
  EXPECT_FALSE(platform::fileExists(kReportPath));

  const std::string raw = server.WaitForRecord(1, "request");
  const std::string body = BodyOf(raw);
  // The sent report is fed back into ExpectedBody, so the full-body comparison checks every other
  // byte while ExpectWholeReport checks the report itself.
  const std::string sentReport = SentReport(body);
  ExpectWholeReport(sentReport);
  EXPECT_EQ(body, ExpectedBody(entries, "1", attachment, sentReport));
  EXPECT_EQ(raw.substr(0, raw.size() - body.size()),
            "POST /qna/upload.php HTTP/1.0\r\nHost: 127.0.0.1:" + server.Url("").substr(17) +
                "\r\nUser-Agent: TESKAR UpLoader\r\nAccept: */*\r\n"
                "Content-Type: multipart/form-data; boundary=--MULTI-PARTS-FORM-DATA-BOUNDARY\r\n"
                "Content-Length: " +
                std::to_string(body.size()) + "\r\n\r\n");
}

// With no attachment the ATTACH part is still sent, with an empty filename and no content. After
// the header block's blank line, only the CR LF ending the part stands before the next delimiter.
TEST_F(SurveyorWindowTest, WithoutAnAttachmentTheAttachPartIsEmpty) {
  auto window = MakeWindow();
  const Entries entries;
  Fill(*window, entries);
  SubmitAndWait(*window);
  const std::string body = BodyOf(server.WaitForRecord(1, "request"));
  EXPECT_EQ(body, ExpectedBody(entries, "2", "", SentReport(body)));
  EXPECT_NE(body.find(kDelimiter +
                      "\r\nContent-Disposition: form-data; name=\"ATTACH\"; filename=\"\"\r\n"
                      "Content-Type: application/octet-stream\r\n\r\n\r\n" +
                      kDelimiter),
            std::string::npos);
  EXPECT_EQ(BoxTexts(), std::vector<int>{surveyor::IDS_ACCEPTED});
}

TEST_F(SurveyorWindowTest, AnyOtherAnswerOrNoServerEndsInTheFailureText) {
  std::string closedUrl;
  {
    // The server stops when this block ends, so closedUrl keeps a port that nothing answers on.
    ServerInProcess gone({});
    closedUrl = gone.Url(kUploadPath);
  }
  // Three ways to fail: a path answered with refusal, a path the server does not know, and a
  // stopped server. Each ends in the not-sent box under the outcome caption.
  for (const std::string& url : {server.Url("/refuses"), server.Url("/unknown"), closedUrl}) {
    auto window = MakeWindow(url);
    Fill(*window, {});
    SubmitAndWait(*window);
    EXPECT_EQ(boxes.Boxes().back().textId, common::IDS_FORM_NOT_SENT) << url;
    EXPECT_EQ(boxes.Boxes().back().captionId, surveyor::IDS_OUTCOME_CAPTION) << url;
    EXPECT_EQ(window->result(), QDialog::Accepted) << url;  // closed as confirmed, accepted or not
    EXPECT_FALSE(platform::fileExists(kReportPath)) << url;
  }
}

TEST_F(SurveyorWindowTest, AServerThatNeverAnswersEndsAfterTheTransferTimeOutWhileTheWindowStaysResponsive) {
  ServerInProcess silent({.stall = true});
  // A one-second transfer time-out against a server that accepts the request but never answers.
  auto window = MakeWindow(silent.Url(kUploadPath), std::chrono::seconds(1));
  Fill(*window, {});
  Press(*window, surveyor::IDC_SUBMIT);
  auto* progress = window->Control<QLabel>(surveyor::IDC_PROGRESS);
  // The sending text shows while the request is out, so the window keeps handling events during
  // the send.
  ASSERT_TRUE(WaitFor([&] { return progress->text() == common::ResourceQText(common::IDS_FORM_SENDING); }));
  EXPECT_TRUE(window->IsBusy());
  EXPECT_FALSE(window->Control<QWidget>(surveyor::IDC_SUBMIT)->isEnabled());
  SavePicture(*window, "support-request-sending");
  Press(*window, surveyor::IDC_SUBMIT);  // a second press while busy does nothing
  // The time-out closes the window by itself, after the single not-sent box.
  ASSERT_TRUE(WaitFor([&] { return !window->isVisible(); }));
  EXPECT_EQ(BoxTexts(), std::vector<int>{common::IDS_FORM_NOT_SENT});
  EXPECT_FALSE(platform::fileExists(kReportPath));
  // A second record would mean the ignored press had started another request.
  EXPECT_FALSE(fs::exists(silent.Records() / RecordName(2, "request")));
}

// Both ways of leaving while the send runs: the label switches to the stopping text and the window
// closes. Close gives Rejected, confirm gives Accepted, and no outcome box appears.
TEST_F(SurveyorWindowTest, ClosingWhileSendingStopsAndClosesWithoutAnOutcome) {
  ServerInProcess silent({.stall = true});
  for (const int button : {common::IDC_CLOSE, surveyor::IDC_CONFIRM}) {
    // A 600-second time-out, so only the pressed button can end the send within the wait.
    auto window = MakeWindow(silent.Url(kUploadPath), std::chrono::seconds(600));
    Fill(*window, {});
    Press(*window, surveyor::IDC_SUBMIT);
    auto* progress = window->Control<QLabel>(surveyor::IDC_PROGRESS);
    ASSERT_TRUE(WaitFor([&] { return progress->text() == common::ResourceQText(common::IDS_FORM_SENDING); }));
    Press(*window, button);
    // Checked right after the press without waiting, so the stopping text is set synchronously.
    EXPECT_EQ(progress->text(), common::ResourceQText(common::IDS_FORM_STOPPING));
    ASSERT_TRUE(WaitFor([&] { return !window->isVisible(); })) << button;
    EXPECT_EQ(window->result(), button == surveyor::IDC_CONFIRM ? QDialog::Accepted : QDialog::Rejected);
    EXPECT_TRUE(boxes.Boxes().empty()) << button;
    EXPECT_FALSE(platform::fileExists(kReportPath)) << button;
  }
}

// With no send running, both buttons close at once, with no box and no request.
TEST_F(SurveyorWindowTest, CancelAndCloseWithoutSendingCloseAtOnce) {
  for (const auto& [button, result] :
       {std::pair{common::IDC_CLOSE, QDialog::Rejected}, std::pair{surveyor::IDC_CONFIRM, QDialog::Accepted}}) {
    auto window = MakeWindow();
    Press(*window, button);
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(window->result(), result);
  }
  EXPECT_TRUE(boxes.Boxes().empty());
  EXPECT_FALSE(fs::exists(server.Records() / RecordName(1, "request")));
}

TEST_F(SurveyorWindowTest, BrowseSetsOrEmptiesTheAttachment) {
  auto window = MakeWindow();
  testsupport::writeFile(platform::toHostPath("C:\\users\\tester\\자료.txt").value(), "x");
  // The file chooser is replaced by stubs. A returned path fills the attachment, and an empty
  // optional clears it rather than keeping the earlier choice.
  window->SetFileChooser([&](QWidget*) { return std::optional<std::string>("C:\\users\\tester\\자료.txt"); });
  Press(*window, surveyor::IDC_BROWSE);
  EXPECT_EQ(window->ReadControls().attachment, "C:\\users\\tester\\자료.txt");
  window->SetFileChooser([](QWidget*) { return std::optional<std::string>(); });
  Press(*window, surveyor::IDC_BROWSE);
  EXPECT_EQ(window->ReadControls().attachment, "");
}

// Both windows submit before either finishes, so the two sends overlap on the one kReportPath.
// Each sent report must still be whole, and the file must be gone after both.
TEST_F(SurveyorWindowTest, TwoRequestsAtOnceEachSendAWholeReport) {
  auto first = MakeWindow();
  auto second = MakeWindow();
  Fill(*first, {.name = "첫째"});
  Fill(*second, {.name = "둘째"});
  Press(*first, surveyor::IDC_SUBMIT);
  Press(*second, surveyor::IDC_SUBMIT);
  ASSERT_TRUE(WaitFor([&] { return !first->isVisible() && !second->isVisible(); }));
  EXPECT_EQ(BoxTexts(), (std::vector<int>{surveyor::IDS_ACCEPTED, surveyor::IDS_ACCEPTED}));
  // Records are numbered in order of arrival, 1 and 2.
  for (int number : {1, 2}) ExpectWholeReport(SentReport(BodyOf(server.WaitForRecord(number, "request"))));
  EXPECT_FALSE(platform::fileExists(kReportPath));
}

TEST_F(SurveyorWindowTest, AReportThatCannotBeWrittenIsSentEmptyNeverStale) {
  // An older report is there, and the disk is full when the new one is written.
  testsupport::writeFile(platform::toHostPath(kReportPath).value(), "STALE REPORT OF ANOTHER DAY");
  // The next file write fails with disk full. The body then holds no byte of the older report,
  // only an INFO part with empty content, and the request is still accepted.
  platform::faults::failNext(platform::faults::FileOperation::Write, platform::ERROR_DISK_FULL);
  auto window = MakeWindow();
  Fill(*window, {});
  SubmitAndWait(*window);
  const std::string body = BodyOf(server.WaitForRecord(1, "request"));
  EXPECT_EQ(body.find("STALE"), std::string::npos);
  EXPECT_NE(body.find(FilePart("INFO", kReportPath, "")), std::string::npos);
  EXPECT_EQ(BoxTexts(), std::vector<int>{surveyor::IDS_ACCEPTED});
  EXPECT_FALSE(platform::fileExists(kReportPath));
}

TEST_F(SurveyorWindowTest, ALargeAttachmentGoesWhole) {
  const std::string path = "C:\\users\\tester\\large.bin";
  // 12 << 20 is 12 × 1,048,576 = 12,582,912 bytes, that is 3072 blocks of 4096.
  std::string large(12 << 20, '\0');
  // The first byte of each block holds its block number, wrapping at 256 as a char, so a dropped,
  // repeated or reordered block changes the bytes.
  for (size_t at = 0; at < large.size(); at += 4096) large[at] = static_cast<char>(at / 4096);
  testsupport::writeFile(platform::toHostPath(path).value(), large);
  auto window = MakeWindow();
  Fill(*window, {.attachment = path});
  SubmitAndWait(*window);
  const std::string body = BodyOf(server.WaitForRecord(1, "request"));
  EXPECT_NE(body.find(FilePart("ATTACH", path, large)), std::string::npos);
  EXPECT_EQ(BoxTexts(), std::vector<int>{surveyor::IDS_ACCEPTED});
}

// Attachments that are no file Windows knows: a FIFO would hold the sender until something writes to
// it, a device would never end. Both go as an empty part.
TEST_F(SurveyorWindowTest, AFifoOrADeviceAsTheAttachmentIsSentEmpty) {
  const std::string fifo = "C:\\users\\tester\\pipe.bin";
  // Creates the named pipe at the host path the Windows path maps to; nothing ever writes into it.
  ASSERT_EQ(mkfifo(platform::toHostPath(fifo).value().c_str(), 0644), 0);
  int number = 0;
  // The second attachment is a device reached through the Z: drive.
  for (const std::string& attachment : {fifo, std::string("Z:\\dev\\zero")}) {
    auto window = MakeWindow();
    Fill(*window, {.attachment = attachment});
    SubmitAndWait(*window);
    // Records are numbered across the loop, so the counter advances once per window.
    const std::string body = BodyOf(server.WaitForRecord(++number, "request"));
    EXPECT_NE(body.find(FilePart("ATTACH", attachment, "")), std::string::npos) << attachment;
    EXPECT_EQ(boxes.Boxes().back().textId, surveyor::IDS_ACCEPTED) << attachment;
  }
}

// The report inside the support request is the one teskarun-report writes of the same machine, but
// for the records of the program that collected each: both list themselves.
TEST_F(SurveyorWindowTest, TheSentReportIsTeskarunReportsOutputOnTheDemoMachine) {
  // The demo machine is created and selected and the install folder made, so the window and the
  // report tool describe the same machine.
  testsupport::ScratchFolder scratch;
  demo::CreateDemoMachine(scratch / "demo", {.userName = "demo"});
  prefixtool::PrefixSelection demoMachine(scratch / "demo");
  ASSERT_TRUE(platform::createDirectory(kInstallDir));

  auto window = MakeWindow();
  Fill(*window, {});
  SubmitAndWait(*window);
  const std::string sent = SentReport(BodyOf(server.WaitForRecord(1, "request")));

  const fs::path written = scratch / "report.dat";
  // The report tool runs as a separate process and writes to report.dat.
  platform::ProcessHandle tool =
      testsupport::startPeer(REPORT_TOOL, "--output " + testsupport::quoted(written.string()));
  ASSERT_EQ(testsupport::exitCodeOf(tool), 0u);
  // Each report lists the program that collected it. Those records are removed from each side
  // before the texts are compared.
  EXPECT_EQ(report_tests::WithoutProgram(report_tests::ParsedReport(sent), report_tests::ThisProgram()).Text(),
            report_tests::WithoutProgram(report_tests::ParsedReport(testsupport::readFile(written)),
                                         platform::toWindowsPath(REPORT_TOOL))
                .Text());
  // A demo-machine entry tagged 8 must be in the sent report, showing that the report was taken
  // from the demo machine.
  EXPECT_NE(sent.find("\r\n8도구 모음|"), std::string::npos);
}

}  // namespace
}  // namespace surveyor_tests
