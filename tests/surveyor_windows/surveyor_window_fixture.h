/*
 * Sets up window tests of the support request dialog: a temporary machine, the resource module,
 * recorded message boxes and an in-process form server, with helpers that fill the form, submit it
 * and rebuild the expected multipart body. The members are constructed before SetUp runs, so SetUp
 * loads the module and creates the install folder inside the temporary machine; TearDown clears
 * the faults and the current module. MakeWindow builds upload settings from the module's texts and
 * a server URL and shows the window. Fill and SubmitAndWait then drive it, and BoxTexts lists the
 * message boxes it raised. TextPart, FilePart and BodyEnd give the expected body, to compare with
 * BodyOf a recorded request.
 */
#pragma once
// The support request window on a temporary machine whose InstallDir is C:\Teskarun, headless,
// with the built kor.dll as the current module, every message box recorded and the local form
// server running in this process (it answers the request's path with text 5099).
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTest>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "common/resources/resource_module.h"
#include "common/support_forms/support_form_ids.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "surveyor/report/system_report.h"
#include "surveyor/surveyor_ids.h"
#include "surveyor/ui/CTeskarReportDlg.h"
#include "tests/support/qt_test_application.h"
#include "tests/support/recording_message_boxes.h"
#include "tests/support/temporary_prefix.h"
#include "tests/support/window_test.h"
#include "tests/surveyor_form_server/form_server_fixture.h"

namespace surveyor_tests {

namespace fs = std::filesystem;

constexpr const char* kInstallDir = "C:\\Teskarun";
constexpr const char* kReportPath = "C:\\Teskarun\\temp\\sysinfo.dat";
constexpr const char* kUploadPath = "/qna/upload.php";
// The delimiter is two dashes put before the boundary, and the boundary's own text starts with two
// more.
inline const std::string kDelimiter = "----MULTI-PARTS-FORM-DATA-BOUNDARY";

// What a test types into the window.
struct Entries {
  std::string name = "홍길동";
  std::string email = "gildong@example.com";
  int kindIndex = 0;
  std::string subject = "설치가 안 됩니다";
  std::string content = "설치 도중에 멈춥니다.\n다시 해도 같습니다.";
  std::string attachment;  // set as the browse button would, a Windows path
  // Makes Fill check the refusing consent button instead of the agreeing one.
  bool refuse = false;
};

// A text part and a file part exactly as the form's body carries them.
inline std::string TextPart(const std::string& name, const std::string& value) {
  return kDelimiter + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
}
inline std::string FilePart(const std::string& name, const std::string& path, const std::string& content) {
  return kDelimiter + "\r\nContent-Disposition: form-data; name=\"" + name + "\"; filename=\"" + path +
         "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + content + "\r\n";
}
// The body ends in the closing delimiter and a lone CR, with no LF after it.
inline std::string BodyEnd() { return kDelimiter + "--\r"; }

// The body of a recorded request: what follows the head.
inline std::string BodyOf(const std::string& raw) {
  const size_t headEnd = raw.find("\r\n\r\n");
  // The body starts four bytes past CR LF CR LF; a record without a head end gives an empty body.
  return headEnd == std::string::npos ? std::string() : raw.substr(headEnd + 4);
}

class SurveyorWindowTest : public testsupport::WindowTest {
 protected:
  void SetUp() override {
    testsupport::QtTestApplication();
    common::SetCurrentResourceModule(common::ResourceModule::Load(std::string(TESKAR_INSTALL_DIR) + "/kor.dll"));
    ASSERT_TRUE(common::CurrentResourceModule());
    // Asserted because kReportPath lies below this folder, so later steps need it to exist.
    ASSERT_TRUE(platform::createDirectory(kInstallDir));
  }
  void TearDown() override {
    platform::faults::clearFaults();
    // Cleared so that no later test finds this module current.
    common::SetCurrentResourceModule(nullptr);
  }

  std::unique_ptr<surveyor::CTeskarReportDlg> MakeWindow(const std::string& url,
                                                         std::chrono::seconds timeout = std::chrono::seconds(60)) {
    surveyor::UploadSettings settings;
    // The acceptance text is read from the loaded module, so the window accepts whatever that
    // resource holds.
    settings.form = {url, common::ResourceText(surveyor::IDS_ACCEPTANCE_ANSWER), timeout};
    settings.installDir = kInstallDir;
    settings.toolbarLabel = common::ResourceText(report::IDS_TOOLBAR_LABEL);
    auto window =
        std::make_unique<surveyor::CTeskarReportDlg>(std::make_unique<surveyor::SupportUploadSession>(settings));
    window->show();
    return window;
  }
  std::unique_ptr<surveyor::CTeskarReportDlg> MakeWindow() { return MakeWindow(server.Url(kUploadPath)); }

  static void Fill(surveyor::CTeskarReportDlg& window, const Entries& entries) {
    window.Control<QLineEdit>(surveyor::IDC_NAME)->setText(QString::fromStdString(entries.name));
    window.Control<QLineEdit>(surveyor::IDC_EMAIL)->setText(QString::fromStdString(entries.email));
    window.Control<QComboBox>(surveyor::IDC_QUESTION_KIND)->setCurrentIndex(entries.kindIndex);
    window.Control<QLineEdit>(surveyor::IDC_SUBJECT)->setText(QString::fromStdString(entries.subject));
    window.Control<QPlainTextEdit>(surveyor::IDC_CONTENT)->setPlainText(QString::fromStdString(entries.content));
    window.Control<QLineEdit>(surveyor::IDC_ATTACHMENT)->setText(QString::fromStdString(entries.attachment));
    window.Control<QRadioButton>(entries.refuse ? surveyor::IDC_CONSENT_REFUSE : surveyor::IDC_CONSENT_AGREE)
        ->setChecked(true);
  }

  // Submits and waits until the window has closed.
  void SubmitAndWait(surveyor::CTeskarReportDlg& window) {
    Press(window, surveyor::IDC_SUBMIT);
    // The window must already be busy when the press returns, before any waiting starts.
    EXPECT_TRUE(window.IsBusy());
    EXPECT_TRUE(WaitFor([&] { return !window.isVisible(); }));
  }

  std::vector<int> BoxTexts() const {
    std::vector<int> ids;
    // Gives the text ids in the order the boxes were recorded.
    for (const testsupport::RecordedBox& box : boxes.Boxes()) ids.push_back(box.textId);
    return ids;
  }

  static std::string HostFile(const std::string& windowsPath) {
    return testsupport::readFile(platform::toHostPath(windowsPath).value());
  }

  testsupport::TemporaryPrefix machine{prefixtool::PrefixOptions{.userName = "tester"}};
  testsupport::RecordingMessageBoxes boxes;
  // A second path with a text of its own, so a window posted there gets an answer other than the
  // upload path's.
  ServerInProcess server{formserver::ServerSettings{.answers = {{kUploadPath, "완료"}, {"/refuses", "접수 불가"}}}};
};

}  // namespace surveyor_tests
