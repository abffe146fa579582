#pragma once
// The numbers of the support request window and its job: dialog template, controls and the
// numbered texts of the language module.
namespace surveyor {

constexpr int IDD_SUPPORT_REQUEST = 132;

// Controls.
constexpr int IDC_NAME = 1043;
constexpr int IDC_EMAIL = 1045;
constexpr int IDC_QUESTION_KIND = 1048;
constexpr int IDC_SUBJECT = 1022;
constexpr int IDC_CONTENT = 1025;
constexpr int IDC_ATTACHMENT = 1062;
constexpr int IDC_BROWSE = 1066;
constexpr int IDC_CONSENT_AGREE = 1036;  // the consent group's first button
constexpr int IDC_CONSENT_REFUSE = 1042;
constexpr int IDC_SUBMIT = 1032;
constexpr int IDC_CONFIRM = 1007;
constexpr int IDC_PROGRESS = 1070;  // what the window is doing while it sends

// Numbered texts.
constexpr int IDS_CHECK_CAPTION = 5198;
constexpr int IDS_NAME_TOO_SHORT = 5199;
constexpr int IDS_BAD_ADDRESS = 5200;
constexpr int IDS_SUBJECT_TOO_SHORT = 5201;
constexpr int IDS_CONTENT_TOO_SHORT = 5202;
constexpr int IDS_OUTCOME_CAPTION = 5203;
constexpr int IDS_ACCEPTED = 5204;
constexpr int IDS_WINDOW_TITLE = 5205;
constexpr int IDS_ACCEPTANCE_ANSWER = 5099;
constexpr int IDS_UPLOAD_URL = 5301;
// The kinds of question, in the list's order.
constexpr int IDS_KIND_PRODUCT_USE = 5273;
constexpr int IDS_KIND_ERROR_REPORT = 5274;
constexpr int IDS_KIND_OTHER = 5275;

// The consent group's indexes.
constexpr int kConsentAgreed = 0;
constexpr int kConsentRefused = 1;

// Shown by the window's framework box when the user refuses the collection.
inline constexpr const char* kConsentRequiredText = "수집하는 시스템 항목의 동의함을 선택해 주십시오.";

}  // namespace surveyor
