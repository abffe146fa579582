/*
 * Checks the installed main module and its tray counterpart against what the suite's programs read
 * from them. Every listed text id must give a non-empty text. Each dialog template must load into
 * a widget tree where its listed control ids and role names can be found. Radio groups must stay
 * apart, and every background and button face must match the size of what shows it. The fixture
 * ensures a Qt application exists and loads the main module for each test; tests that need the
 * tray module load it themselves.
 */
#include <gtest/gtest.h>
#include <QApplication>
#include <QButtonGroup>
#include <QPushButton>
#include <QUiLoader>

#include <filesystem>
#include <set>

#include "common/resources/dialog_template.h"
#include "common/resources/resource_loading.h"
#include "common/resources/resource_module.h"
#include "tests/support/qt_test_application.h"
#include "tests/support/scratch_folder.h"

using common::ResourceModule;

namespace {

// Both paths come from the build-time install folder, so these tests need an installed build; the
// fixture fails at once when the main module is absent.
const std::string kKorModule = std::string(TESKAR_INSTALL_DIR) + "/kor.dll";
const std::string kTrayModule = std::string(TESKAR_INSTALL_DIR) + "/tray_kor.dll";

// Expands inclusive ranges into one set, so {5001, 5003} gives 5001, 5002 and 5003 and {5096,
// 5096} gives just 5096; overlaps collapse in the set, and a range whose first exceeds its last
// adds nothing.
std::set<int> Ids(std::initializer_list<std::pair<int, int>> ranges) {
  std::set<int> ids;
  for (const auto& [first, last] : ranges)
    for (int id = first; id <= last; ++id) ids.insert(id);
  return ids;
}

// The texts each program reads from its module.
const std::set<int> kTunedeskTexts =
    Ids({{4997, 4999}, {5001, 5007}, {5009, 5031}, {5033, 5042}, {5044, 5048}, {5050, 5061}, {5064, 5065},
         {5068, 5070}, {5072, 5075}, {5086, 5088}, {5093, 5094}, {5096, 5096}, {5098, 5112}, {5114, 5123},
         {5132, 5132}, {5134, 5136}, {5139, 5139}, {5141, 5141}, {5169, 5169}, {5244, 5253}, {5276, 5276},
         {5278, 5278}, {5281, 5285}, {5287, 5290}, {5292, 5294}, {5297, 5297}, {5302, 5302}});
// Ids may repeat across the lists, such as 4997 and 5169; each set is checked on its own, so a
// shared id is simply checked more than once.
const std::set<int> kSentinelTexts = Ids({{4997, 4997},
                                          {5005, 5005},
                                          {5067, 5067},
                                          {5169, 5175},
                                          {5177, 5179},
                                          {5181, 5184},
                                          {5255, 5255},
                                          {5271, 5272},
                                          {5280, 5280},
                                          {5285, 5285},
                                          {5289, 5289}});
const std::set<int> kRefresherTexts = Ids({{4997, 4997}, {5073, 5073}, {5143, 5144}, {5280, 5280}});
// Texts of the other programs and of the parts that name them.
const std::set<int> kOtherTexts = Ids({{5008, 5008},
                                       {5032, 5032},
                                       {5043, 5043},
                                       {5049, 5049},
                                       {5067, 5067},
                                       {5113, 5113},
                                       {5133, 5133},
                                       {5154, 5168},
                                       {5188, 5208},
                                       {5257, 5257},
                                       {5268, 5268},
                                       {5273, 5275},
                                       {5286, 5286},
                                       {5291, 5291},
                                       {5295, 5296},
                                       {5301, 5301}});

// Widgets are built from templates, so the Qt application must exist before any loading; the
// assert stops a test early and names the missing path.
class LanguageModule : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::QtTestApplication();
    kor = ResourceModule::Load(kKorModule);
    ASSERT_TRUE(kor) << kKorModule;
  }
  std::unique_ptr<ResourceModule> kor;
};

// All four sets are checked in the main module, but only the Sentinel set in the tray module, the
// file that program loads.
TEST_F(LanguageModule, EveryTextOfEveryProgramIsThere) {
  for (const std::set<int>* ids : {&kTunedeskTexts, &kSentinelTexts, &kRefresherTexts, &kOtherTexts})
    for (const int id : *ids) EXPECT_FALSE(kor->Text(id).empty()) << "text " << id;
  const std::unique_ptr<ResourceModule> tray = ResourceModule::Load(kTrayModule);
  ASSERT_TRUE(tray);
  for (const int id : kSentinelTexts) EXPECT_FALSE(tray->Text(id).empty()) << "tray text " << id;
}

// Pins texts whose exact value is relied on; 9999 is absent, so Text gives an empty string and
// HasText reports false.
TEST_F(LanguageModule, FixedTexts) {
  EXPECT_EQ(kor->Text(5169), "Teskarun::MAIN");
  EXPECT_EQ(ResourceModule::Load(kTrayModule)->Text(5169), "Teskarun::MAIN");
  EXPECT_EQ(kor->Text(5276), "ProgressPage\\virus.htm");
  EXPECT_EQ(kor->Text(9999), "");
  EXPECT_FALSE(kor->HasText(9999));
  // The kinds of question are told apart by their texts.
  EXPECT_EQ(std::set<std::string>({kor->Text(5273), kor->Text(5274), kor->Text(5275)}).size(), 3u);
}

// Template, then the controls a window of it finds by id.
struct TemplateControls {
  int templateId;
  // An empty list, as for template 127, only checks that the template loads.
  std::vector<int> controls;
};

// The same list drives the picture-size test below, so an entry added here is checked there as
// well.
const std::vector<TemplateControls> kTemplates = {
    {101, {1000, 1001, 1002, 1003, 1004, 1005, 1006, 1007}},
    {102, {1004, 1005, 1010, 1011, 1012, 1024}},
    {103, {1004, 1005, 1007, 1008, 1009, 1022, 1025, 1032}},
    {112, {1004, 1005, 1027, 1028, 1029, 1030, 1033, 1034, 1035, 2}},
    {113, {1004, 1005, 1007, 1037, 1038, 1039, 1040, 1041, 1044}},
    {114, {1004, 1005, 1007, 1040}},
    {115, {1004, 1005, 1049, 1050, 1057, 1058, 1059, 1060, 1061, 1063, 1064, 1213, 1215, 2}},
    {116, {1065, 1070, 1071}},
    {118, {1004, 1005, 1028, 1029, 1030, 1034, 1077, 1086, 1087, 1096, 2}},
    {119, {1021, 1098, 1099, 1100, 1101, 1102, 1103, 1104, 1105, 1106}},
    {120, {1004, 1005, 1113, 1115, 1116, 1118, 1119, 1184, 1199, 1220}},
    {121, {1123, 1124, 1125}},
    {122, {1004, 1005, 1027, 1028, 1029, 1030, 1031, 1033, 1034, 1035, 2}},
    {124, {1067, 1073, 1108, 1130, 1131, 1132, 1133, 1134}},
    {125, {1004, 1005, 1027, 1137, 1138, 1139, 2}},
    {127, {}},
    {132, {1004, 1005, 1007, 1022, 1025, 1032, 1036, 1042, 1043, 1045, 1048, 1062, 1066}},
    {133, {1181, 1183, 1191, 1216}},
    {134, {1004, 1005, 1185, 1186, 1187, 1188, 1211, 2}},
    {135, {1004, 1005, 1006, 1007, 1192, 1193, 2}},
    {136, {1201, 1202, 1203, 1204, 1205, 1206, 1212, 1217}},
    {137, {1004, 1005, 1006, 1007, 1193, 2}},
};

// SCOPED_TRACE tags every failure with its template id, and ASSERT_TRUE ends the test at the first
// template that does not load.
TEST_F(LanguageModule, TemplatesLoadWithTheirNamedControls) {
  QUiLoader loader;
  for (const TemplateControls& expected : kTemplates) {
    SCOPED_TRACE(expected.templateId);
    std::unique_ptr<QWidget> form(kor->LoadDialogTemplate(expected.templateId, loader, nullptr));
    ASSERT_TRUE(form);
    for (const int id : expected.controls) EXPECT_TRUE(common::FindControl(form.get(), id)) << "control " << id;
  }
  // Template 134 is loaded again to check the class of control 1188 and that it has no list-role
  // child.
  std::unique_ptr<QWidget> scan(kor->LoadDialogTemplate(134, loader, nullptr));
  EXPECT_TRUE(common::FindControl<QPushButton>(scan.get(), 1188));
  EXPECT_EQ(scan->findChild<QWidget*>(common::kListControlName), nullptr);
  // An unknown template id gives a null widget, not an empty form.
  EXPECT_FALSE(kor->LoadDialogTemplate(999, loader, nullptr));
}

// Controls without a numeric id are found by object names taken from role constants; each pair
// names a template and a role it must hold.
TEST_F(LanguageModule, ControlsWithoutIdAreNamedByRole) {
  QUiLoader loader;
  const std::pair<int, const char*> roles[] = {
      {112, common::kListControlName},    {112, common::kProgressControlName}, {116, common::kListControlName},
      {125, common::kTreeControlName},    {125, common::kProgressControlName}, {133, common::kFolderTreeControlName},
      {133, common::kWebViewControlName}, {137, common::kTreeControlName}};
  for (const auto& [templateId, name] : roles) {
    std::unique_ptr<QWidget> form(kor->LoadDialogTemplate(templateId, loader, nullptr));
    EXPECT_TRUE(form && form->findChild<QWidget*>(name)) << templateId << " " << name;
  }
}

// Buttons 1057 and 1049 must each sit in a button group, and in different ones, so a choice in one
// set leaves the other alone; 1057's group holds three buttons.
TEST_F(LanguageModule, RadioGroupsOfTheOptionDialogAreSeparate) {
  QUiLoader loader;
  std::unique_ptr<QWidget> form(kor->LoadDialogTemplate(115, loader, nullptr));
  ASSERT_TRUE(form);
  auto* connection = common::FindControl<QAbstractButton>(form.get(), 1057);
  auto* dialUp = common::FindControl<QAbstractButton>(form.get(), 1049);
  ASSERT_TRUE(connection && dialUp);
  ASSERT_TRUE(connection->group() && dialUp->group());
  EXPECT_NE(connection->group(), dialUp->group());
  EXPECT_EQ(connection->group()->buttons().size(), 3);
}

// A nonzero background id must name a picture exactly the form's size, and a button with a face id
// needs a strip as tall as the button and one or four button widths wide.
TEST_F(LanguageModule, EveryBackgroundAndButtonFaceOfTheTemplatesIsThere) {
  QUiLoader loader;
  for (const TemplateControls& entry : kTemplates) {
    SCOPED_TRACE(entry.templateId);
    std::unique_ptr<QWidget> form(kor->LoadDialogTemplate(entry.templateId, loader, nullptr));
    ASSERT_TRUE(form);
    // toInt gives 0 for a missing property, so forms without a background are skipped.
    if (const int background = form->property(common::kBackgroundIdProperty).toInt()) {
      const QImage picture = kor->Picture(background, common::kBackgroundType);
      EXPECT_EQ(picture.size(), form->size()) << "background " << background;
    }
    for (QPushButton* button : form->findChildren<QPushButton*>()) {
      const int face = button->property(common::kBitmapIdProperty).toInt();
      if (!face) continue;
      // A missing four-state property counts as four-state; only an explicit false makes the strip
      // one cell, e.g. a 98-wide button without it needs a 392-wide strip.
      const bool fourState = button->property(common::kFourStateProperty).toBool() ||
                             !button->property(common::kFourStateProperty).isValid();
      const QImage strip = kor->Picture(face, common::kButtonFaceType);
      ASSERT_FALSE(strip.isNull()) << "face " << face;
      EXPECT_EQ(strip.width(), button->width() * (fourState ? 4 : 1)) << "face " << face;
      EXPECT_EQ(strip.height(), button->height()) << "face " << face;
    }
  }
  // Faces a window switches to at run time, and the pictures named outside templates.
  for (const int face : {2253, 2262, 2261}) EXPECT_FALSE(kor->Picture(face, common::kButtonFaceType).isNull()) << face;
  EXPECT_EQ(kor->Picture(2202, common::kBackgroundType).size(), QSize(880, 600));
  EXPECT_FALSE(kor->Icon(2201).isNull());
  EXPECT_EQ(kor->Picture(2137, common::kBitmapType).height(), 16);
  const QImage notifier = kor->Picture(2146, common::kBackgroundType);
  EXPECT_GE(notifier.width(), 218);  // the close mark and the message area lie inside
  EXPECT_GE(notifier.height(), 148);
}

// Template 140 lives only in the tray module; faces 2166 and 2167 are four cells of 98 by 30, so
// each strip is 392 wide.
TEST_F(LanguageModule, TheAgentsModuleHoldsTheAlarmDialogAndItsPictures) {
  const std::unique_ptr<ResourceModule> tray = ResourceModule::Load(kTrayModule);
  ASSERT_TRUE(tray);
  QUiLoader loader;
  std::unique_ptr<QWidget> alarm(tray->LoadDialogTemplate(140, loader, nullptr));
  ASSERT_TRUE(alarm);
  for (const int id : {1218, 1, 2}) EXPECT_TRUE(common::FindControl(alarm.get(), id)) << id;
  EXPECT_EQ(tray->Picture(2167, common::kButtonFaceType).size(), QSize(4 * 98, 30));
  EXPECT_EQ(tray->Picture(2166, common::kButtonFaceType).size(), QSize(4 * 98, 30));
  EXPECT_FALSE(tray->Picture(2165, common::kBackgroundType).isNull());
  EXPECT_FALSE(tray->Icon(108).isNull());
}

// A template asked of the module that lacks it comes back empty, with no fallback to the other
// module.
TEST_F(LanguageModule, TwoModulesStayApart) {
  const std::unique_ptr<ResourceModule> tray = ResourceModule::Load(kTrayModule);
  ASSERT_TRUE(tray);
  EXPECT_FALSE(kor->DialogTemplate(120).isEmpty());
  EXPECT_TRUE(tray->DialogTemplate(120).isEmpty());
  EXPECT_FALSE(tray->DialogTemplate(140).isEmpty());
  EXPECT_TRUE(kor->DialogTemplate(140).isEmpty());
  EXPECT_TRUE(kor->StyleSheet().contains(QLatin1String("QCheckBox::indicator")));
  EXPECT_FALSE(kor->StyleSheet().contains(QLatin1String("@MODULE@")));
}

// Outside the fixture: a fresh scratch folder first has no file at the path, then a file that is
// not a resource bundle, and both must give a null module.
TEST(LanguageModuleFile, MissingOrForeignFilesAreNoModule) {
  testsupport::ScratchFolder folder;
  EXPECT_FALSE(ResourceModule::Load((folder / "kor.dll").string()));
  testsupport::writeFile(folder / "kor.dll", "MZ this is no resource bundle");
  EXPECT_FALSE(ResourceModule::Load((folder / "kor.dll").string()));
}

}  // namespace
