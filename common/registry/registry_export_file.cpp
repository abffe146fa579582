/*
 * Appends a registry subtree to a REGEDIT4 export file through its host path, with one entry point
 * that returns the outcome and one that shows an information box on failure.
 */
#include "common/registry/registry_export_file.h"

#include "common/message_box.h"
#include "common/registry/registry_wrapper.h"
#include "platform/paths.h"
#include "platform/registry_export.h"

namespace {
constexpr int kCannotExportText = 5102;
constexpr int kCannotExportCaption = 5103;
}  // namespace

bool AppendRegistryKeyExport(const std::string& rootName, const std::string& subPath, const std::string& filePath) {
  const auto hostPath = platform::toHostPath(filePath);
  // A file path with no host form returns false before the root name is looked up or anything is
  // written.
  return hostPath && platform::AppendRegistryExport(*hostPath, RootKeyFromName(rootName), rootName, subPath);
}

void ExportRegistryKey(const std::string& rootName, const std::string& subPath, const std::string& filePath,
                       const std::string& /*unused*/) {
  // The fourth argument is ignored; only the outcome of the append decides whether the box
  // appears.
  if (!AppendRegistryKeyExport(rootName, subPath, filePath))
    common::MessageBoxes().ShowResource(kCannotExportText, kCannotExportCaption, common::MB_ICONINFORMATION);
}
