// The secure-deletion page, headless: files and folders dropped from the desktop and from the
// hand-over list, the destroy command with its confirmation, the wipe on the worker and the result
// column, the bars, drags out of the list and the page going while a run goes.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QLabel>
#include <QMimeData>
#include <QTest>
#include <QUrl>
#include <condition_variable>
#include <filesystem>
#include <mutex>

#include "common/resources/resource_module.h"
#include "common/skin/CGradientProgressCtrl.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "tests/secure_delete_windows/gated_files.h"
#include "tests/support/qt_test_application.h"
#include "tests/support/recording_message_boxes.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/temporary_prefix.h"
#include "tests/support/window_test.h"
#include "tunedesk/app/secure_delete/ui/CCompleteDeleteFileDlg.h"
#include "tunedesk/app/secure_delete/ui/CFileDropList.h"
#include "tunedesk/app/secure_delete/ui/secure_delete_ids.h"

namespace {

namespace fs = std::filesystem;
using app::CCompleteDeleteFileDlg;
using app::CFileDropList;
using app::FileDropModel;
using namespace app::secure_delete_ids;
using testsupport::readFile;
using testsupport::writeFile;

constexpr const char* kInstallDir = "C:\\Teskarun";

class SecureDeletePage : public testsupport::WindowTest {
 protected:
  void SetUp() override {
    testsupport::QtTestApplication();
    common::SetCurrentResourceModule(common::ResourceModule::Load(std::string(TESKAR_INSTALL_DIR) + "/kor.dll"));
    ASSERT_TRUE(common::CurrentResourceModule());
    fs::create_directories(prefix.onDriveC("Teskarun/temp"));
  }
  void TearDown() override { common::SetCurrentResourceModule(nullptr); }

  std::unique_ptr<CCompleteDeleteFileDlg> OpenPage(
      std::shared_ptr<secure_delete::WipeFileSystem> files = secure_delete::MachineFiles()) {
    auto page = std::make_unique<CCompleteDeleteFileDlg>(nullptr, std::move(files), kInstallDir);
    page->show();
    return page;
  }

  fs::path Host(const std::string& relative) const { return prefix.onDriveC(relative); }
  // A file below C:\ with the content; its host path.
  fs::path Make(const std::string& relative, const std::string& content) const {
    fs::create_directories(Host(relative).parent_path());
    writeFile(Host(relative), content);
    return Host(relative);
  }

  static QMimeData* FileList(const std::vector<fs::path>& hostPaths, bool own = false) {
    auto* data = new QMimeData;
    QList<QUrl> urls;
    for (const fs::path& path : hostPaths) urls.push_back(QUrl::fromLocalFile(QString::fromStdString(path.string())));
    data->setUrls(urls);
    if (own) data->setData(QString::fromLatin1(kPrivateDragFormat), QByteArray());
    return data;
  }

  // A drag from the desktop entering the list and dropping there; whether the list took it.
  static bool Drop(CFileDropList& list, QMimeData* data) {
    std::unique_ptr<QMimeData> owned(data);
    const QPoint at(20, 20);
    QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list.viewport(), &enter);
    if (!enter.isAccepted()) return false;
    QDragMoveEvent move(at, Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list.viewport(), &move);
    QDropEvent drop(QPointF(at), Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list.viewport(), &drop);
    return drop.isAccepted();
  }

  static std::vector<std::vector<std::string>> Cells(const CFileDropList& list) {
    std::vector<std::vector<std::string>> rows;
    const QAbstractItemModel& model = list.Rows();
    for (int row = 0; row < model.rowCount(); ++row) {
      std::vector<std::string> cells;
      for (int column = 0; column < model.columnCount(); ++column)
        cells.push_back(model.index(row, column).data().toString().toStdString());
      rows.push_back(cells);
    }
    return rows;
  }

  static std::string Text(int id) { return common::ResourceText(id); }

  testsupport::TemporaryPrefix prefix;
  testsupport::RecordingMessageBoxes boxes;
};

// Files and a folder dropped from the desktop become rows (path, type name, short size); a second
// drop of a listed path adds nothing; the list's own drag is refused; the destroy command asks
// first, and on OK the worker wipes every row and writes each result.
TEST_F(SecureDeletePage, DropThenDestroyWithConfirmation) {
  testsupport::ScratchFolder desktop;
  const fs::path report = Make("drop/report.txt", std::string(1340, 'r'));
  Make("drop/folder/inner.bin", std::string(20000, 'i'));
  Make("drop/folder/sub/deep.doc", "deep");
  const fs::path outside = desktop / "메모.txt";
  writeFile(outside, "on the host");
  const fs::path held = Make("drop/held.log", "in use");

  auto page = OpenPage();
  CFileDropList& list = *page->List();
  EXPECT_TRUE(Drop(list, FileList({report, Host("drop/folder")})));
  EXPECT_TRUE(Drop(list, FileList({report, outside, held})));                    // report is listed already
  EXPECT_FALSE(Drop(list, FileList({Host("drop/folder/sub/deep.doc")}, true)));  // the list's own drag
  std::string outsidePath = "Z:";  // a host file lies on the drive of the host's root
  for (char c : outside.string()) outsidePath += c == '/' ? '\\' : c;
  EXPECT_EQ(Cells(list), (std::vector<std::vector<std::string>>{
                             {"C:\\drop\\report.txt", "TXT File", "1.30 KB", ""},
                             {"C:\\drop\\folder", "File folder", "", ""},
                             {outsidePath, "TXT File", "11 bytes", ""},
                             {"C:\\drop\\held.log", "LOG File", "6 bytes", ""},
                         }));
  SavePicture(*page, "dropped");

  // Cancel leaves everything; OK starts the run.
  boxes.QueueAnswer(common::IDCANCEL);
  Press(*page, IDC_DESTROY);
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].textId, IDS_CONFIRM_DESTROY);
  EXPECT_EQ(boxes.Boxes()[0].captionId, IDS_MESSAGE_CAPTION);
  EXPECT_EQ(boxes.Boxes()[0].style, common::MB_OKCANCEL | common::MB_ICONINFORMATION);
  EXPECT_FALSE(page->IsRunning());
  EXPECT_TRUE(fs::exists(report));

  auto holder = platform::File::open("C:\\drop\\held.log", platform::File::Read,
                                     platform::File::Disposition::OpenExisting, {.exclusive = true});
  ASSERT_TRUE(holder);
  boxes.QueueAnswer(common::IDOK);
  Press(*page, IDC_DESTROY);
  EXPECT_TRUE(page->IsRunning());
  ASSERT_TRUE(WaitFor([&] { return !page->IsRunning(); }));
  holder->close();

  const std::string done = Text(IDS_DESTROYED), failed = Text(IDS_NOT_DESTROYED);
  std::vector<std::string> results;
  for (const auto& row : Cells(list)) results.push_back(row[3]);
  EXPECT_EQ(results, (std::vector<std::string>{done, done, done, failed}));
  EXPECT_FALSE(fs::exists(report));
  EXPECT_FALSE(fs::exists(Host("drop/folder")));
  EXPECT_FALSE(fs::exists(outside));
  EXPECT_EQ(readFile(held), "in use");
  EXPECT_EQ(page->LastRun().filesDestroyed, 4u);
  // The bars stand at their ends, the item label is empty again.
  auto* total = page->Control<common::CGradientProgressCtrl>(IDC_TOTAL_PROGRESS);
  ASSERT_TRUE(total);
  EXPECT_EQ(total->GetUpper(), 6);  // four rows, two files found in the folder
  EXPECT_EQ(total->GetPos(), total->GetUpper());
  EXPECT_EQ(page->Control<QLabel>(IDC_CURRENT_ITEM)->text(), "");
  SavePicture(*page, "destroyed");
}

// Wine links the user's Desktop to a host folder: the row is refused, and the page says where the
// folder leads once the run is over.
TEST_F(SecureDeletePage, TheUsersLinkedFolderIsRefusedWithItsHostFolderNamed) {
  testsupport::ScratchFolder home;
  writeFile(home / "notes.txt", "the user's notes");
  const fs::path link = Host("users/" + prefix.userName() + "/Desktop");
  fs::remove_all(link);
  fs::create_directory_symlink(home.path(), link);
  const std::string desktop = "C:\\users\\" + prefix.userName() + "\\Desktop";
  writeFile(Host("Teskarun/temp/DelFile.Dat"), desktop + "\r\n");

  auto page = OpenPage();
  boxes.QueueAnswer(common::IDOK);
  Press(*page, IDC_DESTROY);
  ASSERT_TRUE(WaitFor([&] { return !page->IsRunning() && boxes.Boxes().size() == 2; }));
  EXPECT_EQ(Cells(*page->List())[0][3], Text(IDS_NOT_DESTROYED));
  // The words come from the language module, the folder and where it leads put in.
  const std::string refusal = boxes.Boxes()[1].text;
  EXPECT_EQ(refusal, common::ResourceQText(IDS_SHELL_FOLDER_REFUSED)
                         .arg(QString::fromStdString(desktop), QString::fromStdString(home.path().string()))
                         .toStdString());
  EXPECT_NE(refusal.find(desktop), std::string::npos) << refusal;
  EXPECT_NE(refusal.find(home.path().string()), std::string::npos) << refusal;
  EXPECT_NE(refusal.find("사용자의 기본 폴더"), std::string::npos) << refusal;
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(readFile(home / "notes.txt"), "the user's notes");
}

// Rows named by DelFile.Dat are listed at start (up to its first empty line, no path twice), and
// the list file goes with the page.
TEST_F(SecureDeletePage, HandOverListAtStartAndItsRemovalAtExit) {
  Make("handed/a.dat", std::string(2048, 'a'));
  Make("handed/b.dat", "b");
  writeFile(Host("Teskarun/temp/DelFile.Dat"),
            "C:\\handed\\a.dat\r\nC:\\handed\\b.dat\r\nC:\\handed\\a.dat\r\n\r\nC:\\later.dat\r\n");
  {
    auto page = OpenPage();
    EXPECT_EQ(Cells(*page->List()),
              (std::vector<std::vector<std::string>>{{"C:\\handed\\a.dat", "DAT File", "2.00 KB", ""},
                                                     {"C:\\handed\\b.dat", "DAT File", "1 bytes", ""}}));
    EXPECT_TRUE(fs::exists(Host("Teskarun/temp/DelFile.Dat")));
  }
  EXPECT_FALSE(fs::exists(Host("Teskarun/temp/DelFile.Dat")));
  EXPECT_TRUE(fs::exists(Host("handed/a.dat")));
}

// The add command lists the chosen files with their size in bytes, each once; the clear command
// empties the list. A host name with characters Windows forbids is listed under its Windows name
// (each such character as U+F000 plus its code): one with a colon, and one whose backslashes, taken
// as they stand, would make its Windows path name another file; its row names the file itself.
TEST_F(SecureDeletePage, AddFilesAndClear) {
  const fs::path big = Make("chosen/big.bin", std::string(12345, 'x'));
  const fs::path colon = Make("chosen/a:b.txt", "colon");
  Make("victim.txt", "must stay off the list");
  const fs::path climbing = Make("chosen/x/y", "").parent_path() / "..\\..\\victim.txt";
  testsupport::writeFile(climbing, "decoy");
  const std::string colonName =
      "C:\\chosen\\a\xEF\x80\xBA"
      "b.txt";                                                                               // ':' is U+F03A
  const std::string climbingName = "C:\\chosen\\x\\..\xEF\x81\x9C..\xEF\x81\x9Cvictim.txt";  // '\' is U+F05C
  auto page = OpenPage();
  // The file dialog gives the files' Windows names.
  page->SetFileChooser([&](QWidget*) {
    return std::vector<std::string>{"C:\\chosen\\big.bin", "C:\\chosen\\big.bin", colonName, climbingName};
  });
  Press(*page, IDC_ADD_FILES);
  EXPECT_EQ(Cells(*page->List()),
            (std::vector<std::vector<std::string>>{{"C:\\chosen\\big.bin", "BIN File", "12345", ""},
                                                   {colonName, "TXT File", "5", ""},
                                                   {climbingName, "TXT File", "5", ""}}));
  EXPECT_EQ(platform::toHostPath(colonName), colon);
  EXPECT_EQ(platform::toHostPath(climbingName), climbing);
  Drop(*page->List(), FileList({colon, climbing}));
  EXPECT_EQ(page->List()->Rows().rowCount(), 3);
  Press(*page, IDC_CLEAR_LIST);
  EXPECT_EQ(page->List()->Rows().rowCount(), 0);
}

// A drag out carries the selected rows' files and the private format; a copy or a move takes those
// rows off, a drag that reported nothing takes off only the rows whose files are gone.
TEST_F(SecureDeletePage, DragsOutOfTheList) {
  const fs::path one = Make("drag/one.txt", "1"), two = Make("drag/two.txt", "2"), three = Make("drag/three.txt", "3");
  auto page = OpenPage();
  CFileDropList& list = *page->List();
  ASSERT_TRUE(Drop(list, FileList({one, two, three})));
  list.selectionModel()->select(list.Rows().index(0, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  list.selectionModel()->select(list.Rows().index(2, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  std::unique_ptr<QMimeData> data(list.SelectionMimeData());
  EXPECT_TRUE(data->hasFormat(QString::fromLatin1(kPrivateDragFormat)));
  EXPECT_FALSE(CFileDropList::AcceptsDrag(*data));
  QStringList dragged;
  for (const QUrl& url : data->urls()) dragged << url.toLocalFile();
  EXPECT_EQ(dragged, (QStringList{QString::fromStdString(one.string()), QString::fromStdString(three.string())}));

  const std::vector<uint64_t> keys = {list.Rows().Rows()[0].key, list.Rows().Rows()[2].key};
  fs::remove(three);  // moved away by the program it was dropped on, which said nothing
  list.DragEnded(keys, Qt::IgnoreAction);
  EXPECT_EQ(list.Rows().rowCount(), 2);
  list.DragEnded({list.Rows().Rows()[0].key}, Qt::MoveAction);
  ASSERT_EQ(list.Rows().rowCount(), 1);
  EXPECT_EQ(list.Rows().Rows()[0].path, "C:\\drag\\two.txt");
}

// While a run goes, the destroy command does nothing (one run at a time) and the window thread
// keeps serving events; the page can go while its run goes, and the run ends with it.
TEST_F(SecureDeletePage, OneRunAtATimeAndThePageGoingDuringARun) {
  const fs::path first = Make("busy/first.bin", std::string(64 * 1024, 'f'));
  const fs::path second = Make("busy/second.bin", std::string(64 * 1024, 's'));
  writeFile(Host("Teskarun/temp/DelFile.Dat"), "C:\\busy\\first.bin\r\nC:\\busy\\second.bin\r\n");
  auto gate = std::make_shared<secure_delete_tests::GatedFiles>();
  auto page = OpenPage(gate);
  boxes.QueueAnswer(common::IDOK);
  Press(*page, IDC_DESTROY);
  ASSERT_TRUE(WaitFor([&] { return gate->Reached(); }));
  Press(*page, IDC_DESTROY);
  EXPECT_EQ(boxes.Boxes().size(), 1u) << "no second confirmation while a run goes";
  Press(*page, IDC_CLEAR_LIST);  // the run keeps its own rows
  EXPECT_EQ(page->List()->Rows().rowCount(), 0);
  gate->Open();
  page.reset();  // stops the run between two blocks and waits for it
  EXPECT_FALSE(fs::exists(Host("Teskarun/temp/DelFile.Dat")));
}

}  // namespace
