// surveyor.exe [module folder]: the support request. The language module is found in the folder
// named by the first argument, else by the module search (InstallDir first).
#include <QApplication>
#include <memory>
#include <string>

#include "common/resources/resource_loading.h"
#include "common/resources/resource_module.h"
#include "common/skin/qt_message_boxes.h"
#include "common/support_forms/form_post.h"
#include "platform/paths.h"
#include "surveyor/report/system_report.h"
#include "surveyor/surveyor_ids.h"
#include "surveyor/ui/CTeskarReportDlg.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  common::InstallQtMessageBoxes();
  if (!common::LoadProgramResources(common::SuiteProgram::Surveyor, argc > 1 ? argv[1] : "")) return 0;

  surveyor::UploadSettings settings;
  settings.form.url = common::SupportFormUrl(common::ResourceText(surveyor::IDS_UPLOAD_URL));
  settings.form.acceptText = common::ResourceText(surveyor::IDS_ACCEPTANCE_ANSWER);
  // InstallDir: the folder this program was started from.
  settings.installDir = platform::installDir();
  settings.toolbarLabel = common::ResourceText(report::IDS_TOOLBAR_LABEL);

  surveyor::CTeskarReportDlg window(std::make_unique<surveyor::SupportUploadSession>(std::move(settings)));
  window.exec();
  return 0;
}
