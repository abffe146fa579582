/*
 * Wires a skinned page's companion buttons, version labels and update list. The constructor
 * connects each companion button to StartCompanion, which launches a program from the install
 * folder. It then fills the version labels and sets up the list's columns. ShowUpdates later adds
 * rows with the same column alignments. Each control is looked up on the page by its ID and
 * skipped when the page lacks it.
 */
#include "tunedesk/app/CCompanionPanels.h"

#include <QAbstractButton>
#include <QHeaderView>
#include <QLabel>
#include <QTreeWidget>

#include "common/env_config/EnvConfig.h"
#include "common/message_box.h"
#include "common/protected_db/working_folders.h"
#include "common/resources/resource_module.h"
#include "common/resources/shared_ids.h"
#include "common/skin/CSkinnedDialog.h"
#include "platform/processes.h"

namespace app {
namespace {

constexpr int IDS_CANNOT_START = 5073;
using common::IDS_MESSAGE_CAPTION;
constexpr common::COLORREF kVersionTextColor = 0x16855E;

struct UpdateColumn {
  int headerTextId;
  Qt::Alignment alignment;
  int width;
};
// Column order matches the fields ShowUpdates puts in each row: version, date, comment.
constexpr UpdateColumn kUpdateColumns[] = {
    {5069, Qt::AlignCenter, 139},                   // up_version
    {5070, Qt::AlignLeft | Qt::AlignVCenter, 90},   // up_date
    {5072, Qt::AlignLeft | Qt::AlignVCenter, 440},  // up_comment
};

}  // namespace

// Parented to the page, so Qt deletes this object with the page. A button missing from the page is
// simply not connected.
CCompanionPanels::CCompanionPanels(common::CSkinnedDialog& page, std::string installDir)
    : QObject(&page), page_(page), installDir_(std::move(installDir)) {
  const std::pair<int, const char*> companions[] = {
      {IDC_SUPPORT_REQUEST, "surveyor.exe"},
      {IDC_SUPPORT_MAIL, "courier.exe"},
      {IDC_FIREWALL, "gatekeeper.exe"},
  };
  for (const auto& [id, program] : companions)
    if (auto* button = page_.Control<QAbstractButton>(id))
      connect(button, &QAbstractButton::clicked, this, [this, program = program] { StartCompanion(program); });
  ShowVersions();
  SetUpUpdateList();
}

void CCompanionPanels::StartCompanion(const char* program) const {
  const std::string path = common::JoinPath(installDir_, program);
  // The path is quoted so an install folder with spaces stays one word on the command line. A
  // failed start only shows a message.
  if (!platform::startProcess("\"" + path + "\""))
    common::MessageBoxes().ShowResource(IDS_CANNOT_START, IDS_MESSAGE_CAPTION,
                                        common::MB_OK | common::MB_ICONINFORMATION);
}

void CCompanionPanels::ShowVersions() {
  std::string programVersion, engineVersion;
  // Without a CEnvConfig instance both strings stay empty, so the labels are set to empty text.
  if (CEnvConfig::HasInstance()) {
    programVersion = ShownProgramVersion(CEnvConfig::Instance().GetProgVer());
    engineVersion = ShownEngineVersion(CEnvConfig::Instance().GetEngineVer());
  }
  // The pairs hold references to the two locals, which outlive the loop.
  const std::pair<int, const std::string&> panels[] = {{IDC_PROGRAM_VERSION, programVersion},
                                                       {IDC_ENGINE_VERSION, engineVersion}};
  for (const auto& [id, text] : panels) {
    auto* label = page_.Control<QLabel>(id);
    if (!label) continue;
    common::SetStaticColors(label, kVersionTextColor);
    label->setText(QString::fromStdString(text));
  }
}

void CCompanionPanels::SetUpUpdateList() {
  auto* list = page_.Control<QTreeWidget>(IDC_UPDATE_LIST);
  if (!list) return;
  list->setColumnCount(int(std::size(kUpdateColumns)));
  list->setSelectionBehavior(QAbstractItemView::SelectRows);
  list->setAllColumnsShowFocus(true);  // the whole row shows selected
  // Grid lines between the cells.
  list->setStyleSheet(
      QStringLiteral("QTreeWidget::item { padding: 0px 4px; border-right: 1px solid #E5EAF1; "
                     "border-bottom: 1px solid #E5EAF1; }"));
  QTreeWidgetItem* header = list->headerItem();
  for (int column = 0; column < int(std::size(kUpdateColumns)); ++column) {
    header->setText(column, common::ResourceQText(kUpdateColumns[column].headerTextId));
    header->setTextAlignment(column, kUpdateColumns[column].alignment);
    list->setColumnWidth(column, kUpdateColumns[column].width);
  }
}

// Rows are appended after any already shown; the list is not cleared first, so passing the same
// entries twice shows them twice.
void CCompanionPanels::ShowUpdates(const std::vector<UpdateHistoryEntry>& entries) {
  auto* list = page_.Control<QTreeWidget>(IDC_UPDATE_LIST);
  if (!list) return;
  for (const UpdateHistoryEntry& entry : entries) {
    auto* row = new QTreeWidgetItem(list, {QString::fromStdString(entry.version), QString::fromStdString(entry.date),
                                           QString::fromStdString(entry.comment)});
    for (int column = 0; column < int(std::size(kUpdateColumns)); ++column)
      row->setTextAlignment(column, kUpdateColumns[column].alignment);
  }
}

}  // namespace app
