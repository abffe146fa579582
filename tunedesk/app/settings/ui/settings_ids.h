#pragma once
// Control and text ids of the settings page (dialog template 119), and its fixed texts.
namespace app::settings_ids {

// Controls.
constexpr int IDC_SAVE = 1021;
constexpr int IDC_SCHEDULED = 1098;
constexpr int IDC_MONTHLY = 1099;
constexpr int IDC_WEEKLY = 1100;
constexpr int IDC_PROTECTION = 1101;
constexpr int IDC_DAY_OF_MONTH = 1102;
constexpr int IDC_TIME = 1103;
constexpr int IDC_START_WITH_WINDOWS = 1104;
constexpr int IDC_DAILY = 1105;
constexpr int IDC_WEEKDAY = 1106;

// Texts.
constexpr int IDS_MESSAGE_CAPTION = 4997;
constexpr int IDS_SETTINGS_SAVED = 5001;
constexpr int IDS_AGENT_WINDOW_CLASS = 5169;

// The page's own fixed texts.
constexpr const char* kApplicationName = "Teskarun";
constexpr const char* kDayOutOfRangeText = "예약작업 실행일은 1부터 31 까지 입니다.";
constexpr const char* kScheduleProblemText = "예약작업 조건 설정에 문제가 있습니다.";
// Followed by the settings file's path and the error: nothing was saved.
constexpr const char* kSettingsNotSavedText = "설정을 저장하지 못했습니다. 설정 파일을 쓸 수 없습니다: ";
// The weekday list, Sunday to Saturday: entry i is weekday i of scan_schedule.
constexpr const char* kWeekdays[] = {"일", "월", "화", "수", "목", "금", "토"};
// The time picker's display format: the morning/afternoon mark, then hours of 1 to 12 and minutes.
constexpr const char* kTimeFormat = "AP hh:mm";

}  // namespace app::settings_ids
