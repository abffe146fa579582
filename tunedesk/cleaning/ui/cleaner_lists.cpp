/*
 * Fills in the two cleaner lists: each model's column table gives a header text id, a width and an
 * alignment, CellText turns a stored row into a cell's text, and the disk model adds the ticked
 * rows' byte total.
 */
#include "tunedesk/cleaning/ui/cleaner_lists.h"

#include "common/resources/resource_module.h"

namespace cleaning {

namespace {
constexpr Qt::Alignment kLeft = Qt::AlignLeft | Qt::AlignVCenter;
}  // namespace

// The first entry is the check column, 25 wide and centred, with 0 in place of a text id; the rest
// take consecutive ids from IDS_REG_COLUMN_ROOT.
const common::ListColumn RegistryEntryModel::kColumns[kColumnCount] = {
    {0, 25, Qt::AlignCenter},
    {IDS_REG_COLUMN_ROOT, 130, kLeft},
    {IDS_REG_COLUMN_ROOT + 1, 170, kLeft},
    {IDS_REG_COLUMN_ROOT + 2, 100, kLeft},
    {IDS_REG_COLUMN_ROOT + 3, 122, kLeft},
    {IDS_REG_COLUMN_ROOT + 4, 120, kLeft},
};

QString RegistryEntryModel::CellText(size_t index, int column) const {
  const RegistryEntry& row = rows_[index];
  switch (column) {
    case kRootColumn: return QString::fromStdString(row.rootText);
    case kKeyColumn: return QString::fromStdString(row.keyPath);
    case kNameColumn: return QString::fromStdString(row.valueName);
    case kDataColumn: return QString::fromStdString(row.valueData);
    // The description depends only on the entry's kind; a kind outside the three cases gives an
    // empty cell.
    case kDescriptionColumn:
      switch (row.kind) {
        case RegistryEntryKind::MissingFile: return common::ResourceQText(IDS_REG_DESCRIPTION);
        case RegistryEntryKind::ExistingFile: return common::ResourceQText(IDS_REG_DESCRIPTION_EXISTING);
        case RegistryEntryKind::Order: return common::ResourceQText(IDS_REG_DESCRIPTION_ORDER);
      }
      return {};
    // The check column, like any column not listed, yields no text.
    default: return {};
  }
}

const common::ListColumn DiskFileModel::kColumns[kColumnCount] = {
    {0, 25, Qt::AlignCenter},
    {IDS_DISK_COLUMN_NAME, 120, kLeft},
    {IDS_DISK_COLUMN_NAME + 1, 230, kLeft},
    {IDS_DISK_COLUMN_NAME + 2, 70, Qt::AlignRight | Qt::AlignVCenter},
    {IDS_DISK_COLUMN_NAME + 3, 100, kLeft},
};

// An empty list or no ticked rows gives 0; e.g. ticked files of 100 and 4096 bytes give 4196.
uint64_t DiskFileModel::TickedBytes() const {
  uint64_t bytes = 0;
  for (const DiskFile& row : rows_)
    if (row.ticked) bytes += row.size;
  return bytes;
}

QString DiskFileModel::CellText(size_t index, int column) const {
  const DiskFile& row = rows_[index];
  switch (column) {
    case kNameColumn: return QString::fromStdString(row.name);
    case kFolderColumn: return QString::fromStdString(row.folder);
    case kSizeColumn: return QString::number(row.size);
    case kExtensionColumn: return QString::fromStdString(row.extension);
    default: return {};
  }
}

}  // namespace cleaning
