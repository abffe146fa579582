#include "tunedesk/app/settings/ui/CEnvDlg.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QLocale>
#include <QRegularExpressionValidator>
#include <QTimeEdit>
#include <cstdlib>

#include "common/env_config/EnvConfig.h"
#include "common/message_box.h"
#include "common/resources/resource_module.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "tunedesk/app/settings/ui/settings_ids.h"
#include "tunedesk/app/tunedesk_context.h"

namespace app {

using namespace settings_ids;

namespace {

void Enable(QWidget* control, bool enabled) {
  if (control) control->setEnabled(enabled);
}

bool Ticked(const QAbstractButton* box) { return box && box->isChecked(); }

void Tick(QAbstractButton* box, bool ticked) {
  if (box) box->setChecked(ticked);
}

// "HH" and "MM" of a stored time, read as atoi reads them.
int TimePart(const std::string& time, size_t at) {
  return at < time.size() ? std::atoi(time.substr(at, 2).c_str()) : 0;
}

}  // namespace

CEnvDlg::CEnvDlg(QWidget* parent, std::string installDir)
    : CSkinnedDialog(kTemplateId, Frame::Child, parent),
      installDir_(installDir.empty() ? Context().installDir : std::move(installDir)) {
  SetUpControls();
  ShowInitTicks();
}

CEnvDlg::~CEnvDlg() { worker_.Join(); }

void CEnvDlg::SetUpControls() {
  if (auto* weekday = Control<QComboBox>(IDC_WEEKDAY)) {
    weekday->clear();
    for (const char* day : kWeekdays) weekday->addItem(QString::fromUtf8(day));
    weekday->setCurrentIndex(0);
  }
  if (auto* time = Control<QTimeEdit>(IDC_TIME)) {
    time->setLocale(QLocale(QLocale::Korean, QLocale::SouthKorea));
    time->setDisplayFormat(QString::fromLatin1(kTimeFormat));
  }
  if (auto* day = Control<QLineEdit>(IDC_DAY_OF_MONTH)) {
    day->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,3}")), day));
    day->setText(QStringLiteral("1"));
    connect(day, &QLineEdit::textEdited, this, &CEnvDlg::DayEdited);
  }
  // The three check boxes are one choice: ticking one clears the others.
  frequencies_ = new QButtonGroup(this);
  frequencies_->setExclusive(true);
  for (const int id : {IDC_MONTHLY, IDC_WEEKLY, IDC_DAILY})
    if (auto* box = Control<QAbstractButton>(id)) frequencies_->addButton(box, id);
  connect(frequencies_, &QButtonGroup::idClicked, this, [this](int) { FrequencyChosen(); });
  if (auto* scheduled = Control<QAbstractButton>(IDC_SCHEDULED))
    connect(scheduled, &QAbstractButton::clicked, this, &CEnvDlg::ScheduleTicked);
  if (auto* save = Control<QAbstractButton>(IDC_SAVE)) connect(save, &QAbstractButton::clicked, this, &CEnvDlg::Save);

  for (const int id : {IDC_MONTHLY, IDC_WEEKLY, IDC_DAILY, IDC_DAY_OF_MONTH, IDC_WEEKDAY, IDC_TIME})
    Enable(Control(id), false);
  // Until the schedule is read, the page shows no schedule and offers no save.
  Enable(Control(IDC_SCHEDULED), false);
  Enable(Control(IDC_SAVE), false);
}

void CEnvDlg::ShowInitTicks() {
  const std::string init = CEnvConfig::HasInstance() ? CEnvConfig::Instance().GetInit() : std::string();
  const InitTicks ticks = TicksFromInit(init);
  Tick(Control<QAbstractButton>(IDC_PROTECTION), ticks.realTimeProtection);
  Tick(Control<QAbstractButton>(IDC_START_WITH_WINDOWS), ticks.startWithWindows);
}

void CEnvDlg::Load() {
  if (loadStarted_) return;
  loadStarted_ = true;
  worker_.Start([this, store = CAgentSettingsStore(installDir_)](std::stop_token) {
    std::optional<ScheduleRow> row;
    try {
      row = store.LoadSchedule();
    } catch (...) {
      // Nothing is shown: the page opens without a schedule.
    }
    QMetaObject::invokeMethod(
        this, [this, row] { ShowSchedule(row); }, Qt::QueuedConnection);
  });
}

void CEnvDlg::ShowSchedule(const std::optional<ScheduleRow>& row) {
  loaded_ = true;
  Enable(Control(IDC_SCHEDULED), true);
  Enable(Control(IDC_SAVE), !saving_);
  if (row) {
    Tick(Control<QAbstractButton>(IDC_SCHEDULED), true);
    // One choice: the first flag set, in the order monthly, weekly, daily.
    const int chosen = row->monthFlag ? IDC_MONTHLY : row->weekFlag ? IDC_WEEKLY : row->dayFlag ? IDC_DAILY : 0;
    if (chosen) Tick(Control<QAbstractButton>(chosen), true);
    if (row->monthFlag) {
      if (auto* day = Control<QLineEdit>(IDC_DAY_OF_MONTH)) day->setText(QString::number(row->argument));
    } else if (row->weekFlag) {
      auto* weekday = Control<QComboBox>(IDC_WEEKDAY);
      if (weekday && row->argument >= 0 && row->argument < weekday->count()) weekday->setCurrentIndex(row->argument);
    }
    // A stored time out of range leaves the picker as it was.
    if (auto* time = Control<QTimeEdit>(IDC_TIME)) {
      const QTime stored(TimePart(row->time, 0), TimePart(row->time, 2));
      if (stored.isValid()) time->setTime(stored);
    }
  }
  ScheduleTicked(Ticked(Control<QAbstractButton>(IDC_SCHEDULED)));
  emit loaded();
}

void CEnvDlg::ScheduleTicked(bool ticked) {
  for (const int id : {IDC_MONTHLY, IDC_WEEKLY, IDC_DAILY, IDC_TIME}) Enable(Control(id), ticked);
  // The day and the weekday follow the choice, and only while a schedule is set.
  Enable(Control(IDC_DAY_OF_MONTH), ticked && Ticked(Control<QAbstractButton>(IDC_MONTHLY)));
  Enable(Control(IDC_WEEKDAY), ticked && Ticked(Control<QAbstractButton>(IDC_WEEKLY)));
}

void CEnvDlg::FrequencyChosen() { ScheduleTicked(Ticked(Control<QAbstractButton>(IDC_SCHEDULED))); }

void CEnvDlg::DayEdited(const QString& text) {
  // An empty field is a day being typed; the save checks it.
  if (text.isEmpty() || IsDayOfMonth(text.toInt())) return;
  common::MessageBoxes().Show(kDayOutOfRangeText, kApplicationName, common::MB_OK);
  if (auto* day = Control<QLineEdit>(IDC_DAY_OF_MONTH)) day->setText(QStringLiteral("1"));
}

AgentSettings CEnvDlg::Settings() const {
  AgentSettings settings;
  settings.realTimeProtection = Ticked(Control<QAbstractButton>(IDC_PROTECTION));
  settings.startWithWindows = Ticked(Control<QAbstractButton>(IDC_START_WITH_WINDOWS));
  settings.scheduled = Ticked(Control<QAbstractButton>(IDC_SCHEDULED));
  if (Ticked(Control<QAbstractButton>(IDC_MONTHLY)))
    settings.frequency = ScheduleFrequency::Monthly;
  else if (Ticked(Control<QAbstractButton>(IDC_WEEKLY)))
    settings.frequency = ScheduleFrequency::Weekly;
  else if (Ticked(Control<QAbstractButton>(IDC_DAILY)))
    settings.frequency = ScheduleFrequency::Daily;
  if (auto* day = Control<QLineEdit>(IDC_DAY_OF_MONTH))
    settings.dayOfMonth = std::atoi(day->text().toStdString().c_str());
  if (auto* weekday = Control<QComboBox>(IDC_WEEKDAY)) settings.weekday = std::max(0, weekday->currentIndex());
  if (auto* time = Control<QTimeEdit>(IDC_TIME)) {
    settings.hour = time->time().hour();
    settings.minute = time->time().minute();
  }
  return settings;
}

void CEnvDlg::Save() {
  if (!loaded_ || saving_) return;
  const AgentSettings settings = Settings();
  switch (CheckSettings(settings)) {
    case SettingsProblem::NoFrequencyChosen:
      // The problem is the text and the caption is the common one: nothing was saved.
      common::MessageBoxes().Show(kScheduleProblemText, Context().commonCaption,
                                  common::MB_OK | common::MB_ICONINFORMATION);
      return;
    case SettingsProblem::DayOutOfRange:
      common::MessageBoxes().Show(kDayOutOfRangeText, kApplicationName, common::MB_OK);
      return;
    case SettingsProblem::None: break;
  }

  // The save writes the Run value ("start with Windows"): while the registry cannot be written (a
  // wineserver holds it) nothing is saved, so env.conf and the schedule never say what the registry
  // does not, and the page keeps what the user set, to save again.
  if (const std::string refusal = platform::RegistryWriteRefusal(); !refusal.empty()) {
    common::MessageBoxes().Show(refusal, Context().commonCaption, common::MB_OK | common::MB_ICONWARNING);
    emit saved(false);
    return;
  }
  // The window thread owns the flag table and the env.conf record.
  OptionFlagTable& flags = Context().optionFlags;
  if (CEnvConfig::HasInstance()) {
    // Nothing else is saved without env.conf; the page keeps what the user set, to save again.
    if (!ApplyToConfiguration(settings, flags, CEnvConfig::Instance())) {
      common::MessageBoxes().Show(std::string(kSettingsNotSavedText) + CEnvConfig::Instance().Path() + " (error " +
                                      std::to_string(platform::lastError()) + ")",
                                  Context().commonCaption, common::MB_OK | common::MB_ICONERROR);
      emit saved(false);
      return;
    }
  } else {
    flags[kProtectionFlag] = settings.realTimeProtection ? 1 : 0;
    flags[kStartWithWindowsFlag] = settings.startWithWindows ? 1 : 0;
  }

  saving_ = true;
  Enable(Control(IDC_SAVE), false);
  const std::string agentClassText = common::ResourceText(IDS_AGENT_WINDOW_CLASS);
  // The load (or the save before) has posted its last report already: its thread is only returning.
  worker_.Join();
  worker_.Start([this, store = CAgentSettingsStore(installDir_), settings, flags = OptionFlagTable(flags),
                 agentClassText](std::stop_token) {
    bool completed = false;
    try {
      // A Run value the registry refused is not confirmed as saved either.
      completed = store.SaveSystemSide(settings, flags, agentClassText);
    } catch (...) {
      // The save ends where it failed, silently; nothing confirms it.
    }
    QMetaObject::invokeMethod(
        this, [this, completed] { SaveEnded(completed); }, Qt::QueuedConnection);
  });
}

void CEnvDlg::SaveEnded(bool completed) {
  saving_ = false;
  Enable(Control(IDC_SAVE), loaded_);
  if (completed)
    common::MessageBoxes().ShowResource(IDS_SETTINGS_SAVED, IDS_MESSAGE_CAPTION,
                                        common::MB_OK | common::MB_ICONINFORMATION);
  emit saved(completed);
}

}  // namespace app
