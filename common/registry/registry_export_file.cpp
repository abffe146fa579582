#include "common/registry/registry_export_file.h"

#include "common/message_box.h"
#include "platform/paths.h"
#include "platform/registry_export.h"
#include "common/registry/registry_wrapper.h"

namespace {
constexpr int kCannotExportText = 5102;
constexpr int kCannotExportCaption = 5103;
}  // namespace

void ExportRegistryKey(const std::string& rootName, const std::string& subPath, const std::string& filePath,
                       const std::string& /*unused*/) {
  const auto hostPath = platform::toHostPath(filePath);
  if (!hostPath || !platform::AppendRegistryExport(*hostPath, RootKeyFromName(rootName), rootName, subPath))
    common::MessageBoxes().ShowResource(kCannotExportText, kCannotExportCaption, common::MB_ICONINFORMATION);
}
