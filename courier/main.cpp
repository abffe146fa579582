// courier.exe [module folder]: the support mail. The language module is found in the folder named
// by the first argument, else by the module search (InstallDir first).
#include <QApplication>
#include <memory>

#include "common/resources/resource_loading.h"
#include "common/resources/resource_module.h"
#include "common/skin/qt_message_boxes.h"
#include "common/support_forms/form_post.h"
#include "courier/courier_ids.h"
#include "courier/ui/CSupportMailDlg.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  common::InstallQtMessageBoxes();
  if (!common::LoadProgramResources(common::SuiteProgram::Courier, argc > 1 ? argv[1] : "")) return 0;

  common::FormPostSettings settings;
  settings.url = common::SupportFormUrl(common::ResourceText(courier::IDS_MAIL_URL));
  settings.acceptText = common::ResourceText(courier::IDS_ACCEPTANCE_ANSWER);

  courier::CSupportMailDlg window(std::make_unique<courier::SupportMailSession>(std::move(settings)));
  window.exec();
  return 0;
}
