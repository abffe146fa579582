#pragma once
// The numbers of the support mail window: dialog template, controls and the numbered texts of the
// language module.
namespace courier {

constexpr int IDD_SUPPORT_MAIL = 103;

// Controls.
constexpr int IDC_FROM = 1008;
constexpr int IDC_TO = 1009;
constexpr int IDC_SUBJECT = 1022;
constexpr int IDC_CONTENT = 1025;
constexpr int IDC_SEND = 1032;
constexpr int IDC_CONFIRM = 1007;
constexpr int IDC_PROGRESS = 1070;  // what the window is doing while it sends

// Numbered texts.
constexpr int IDS_WINDOW_TITLE = 5188;
constexpr int IDS_CHECK_CAPTION = 5189;
constexpr int IDS_BAD_SENDER = 5190;
constexpr int IDS_BAD_RECIPIENT = 5191;
constexpr int IDS_SUBJECT_TOO_SHORT = 5192;
constexpr int IDS_CONTENT_TOO_SHORT = 5193;
constexpr int IDS_ACCEPTANCE_ANSWER = 5194;
constexpr int IDS_OUTCOME_CAPTION = 5195;
constexpr int IDS_SENT = 5196;
constexpr int IDS_MAIL_URL = 5268;

}  // namespace courier
