/*
 * Declares the integer text ids, progress report kinds and progress page numbers shared by the
 * optimizer engine, its windows and the startup manager, all as constants in the optimization
 * namespace.
 */
#pragma once
// Numbered texts, control ids and names of the optimization subsystem: the optimizer engine, the
// startup-program engine, the optimizer's windows and the startup manager's window.

namespace optimization {

// ---- Texts of the optimizer pages ------------------------------------------------------------------
inline constexpr int IDS_OPTIMIZE_SERVER_REFUSED = 5027;
inline constexpr int IDS_OPTIMIZE_CAPTION = 5028;
inline constexpr int IDS_OPTIMIZE_DOMAIN_REFUSED = 5029;
inline constexpr int IDS_OPTIMIZE_DATABASE_ERROR = 5030;
inline constexpr int IDS_OPTIMIZE_ASK_RESTORE = 5031;
// The clean-up list has two column headers, then a name and a description id for each of its three
// rows: temporary folder, recycle bin and startup, in that order.
inline constexpr int IDS_CLEANUP_COLUMN_ITEM = 5033;
inline constexpr int IDS_CLEANUP_COLUMN_DESCRIPTION = 5034;
inline constexpr int IDS_CLEANUP_TEMP = 5035;
inline constexpr int IDS_CLEANUP_TEMP_DESCRIPTION = 5036;
inline constexpr int IDS_CLEANUP_RECYCLE_BIN = 5037;
inline constexpr int IDS_CLEANUP_RECYCLE_BIN_DESCRIPTION = 5038;
inline constexpr int IDS_CLEANUP_STARTUP = 5039;
inline constexpr int IDS_CLEANUP_STARTUP_DESCRIPTION = 5040;
// Titles of the options dialog and the recovery window.
inline constexpr int IDS_OPTIONS_TITLE = 5041;
inline constexpr int IDS_RECOVERY_TITLE = 5042;
// Texts the recovery window shows when a close is refused, when a restore is cancelled and when
// one has finished.
inline constexpr int IDS_RECOVERY_CLOSE_REFUSED = 5044;
inline constexpr int IDS_RECOVERY_CANCELLED = 5045;
inline constexpr int IDS_RECOVERY_DONE = 5046;
// Texts the optimizer's progress window shows after a stop, after a finished run and when it
// refuses to close.
inline constexpr int IDS_OPTIMIZE_STOPPED = 5049;
inline constexpr int IDS_OPTIMIZE_DONE = 5050;
inline constexpr int IDS_OPTIMIZE_CLOSE_REFUSED = 5051;
inline constexpr int IDS_PROGRAM_NOT_STARTED = 5073;
inline constexpr int IDS_APPLICATION_CAPTION = 4997;

// ---- Texts of the optimizer engine ----------------------------------------------------------------
inline constexpr int IDS_EXPORT_FAILED = 5102;
inline constexpr int IDS_EXPORT_FAILED_CAPTION = 5103;
inline constexpr int IDS_RUN_CANCELLED = 5104;
inline constexpr int IDS_NO_RUN_TO_RESTORE = 5105;
inline constexpr int IDS_IMPORT_NOT_STARTED = 5106;
// The engine's phases (backup, registry, services, clean-ups) each have a heading text and a done
// text; most also have log texts. Their ids rise in phase order from 5107 to 5123.
inline constexpr int IDS_BACKUP_PHASE = 5107;
inline constexpr int IDS_REGISTRY_BACKUP_DONE = 5108;
inline constexpr int IDS_SERVICE_MANAGER_FAILED = 5109;
inline constexpr int IDS_RUN_RECORDED = 5110;
inline constexpr int IDS_BACKUP_DONE = 5111;
inline constexpr int IDS_REGISTRY_PHASE = 5112;
inline constexpr int IDS_REGISTRY_PHASE_LOG_END = 5114;
inline constexpr int IDS_REGISTRY_PHASE_DONE = 5115;
inline constexpr int IDS_SERVICE_PHASE = 5116;
inline constexpr int IDS_SERVICE_PHASE_LOG_START = 5117;
inline constexpr int IDS_SERVICE_PHASE_LOG_END = 5118;
inline constexpr int IDS_SERVICE_PHASE_DONE = 5119;
inline constexpr int IDS_CLEANUP_PHASE = 5120;
inline constexpr int IDS_CLEANUP_PHASE_LOG_START = 5121;
inline constexpr int IDS_CLEANUP_PHASE_LOG_END = 5122;
inline constexpr int IDS_CLEANUP_PHASE_DONE = 5123;
// Outcome texts of the clean-up steps: temporary folder, then recycle bin, then startup.
inline constexpr int IDS_NO_TEMP_FOLDER = 5132;
inline constexpr int IDS_TEMP_FOLDER_EMPTY = 5133;
inline constexpr int IDS_TEMP_FOLDER_EMPTIED = 5134;
inline constexpr int IDS_RECYCLE_BIN_EMPTIED = 5135;
inline constexpr int IDS_RECYCLE_BIN_NOT_EMPTIED = 5136;
inline constexpr int IDS_STARTUP_OPTIMIZED = 5139;

// ---- Texts of the startup manager ----------------------------------------------------------------
inline constexpr int IDS_STARTUP_TITLE = 5154;
// Column headers of the startup list in display order: number, program, place, advice, company,
// description.
inline constexpr int IDS_STARTUP_COLUMN_NUMBER = 5155;
inline constexpr int IDS_STARTUP_COLUMN_PROGRAM = 5156;
inline constexpr int IDS_STARTUP_COLUMN_PLACE = 5157;
inline constexpr int IDS_STARTUP_COLUMN_ADVICE = 5158;
inline constexpr int IDS_STARTUP_COLUMN_COMPANY = 5159;
inline constexpr int IDS_STARTUP_COLUMN_DESCRIPTION = 5160;
inline constexpr int IDS_STARTUP_CAPTION = 5161;
inline constexpr int IDS_STARTUP_ASK_SWITCH_OFF = 5162;
inline constexpr int IDS_STARTUP_ASK_PUT_BACK = 5163;
inline constexpr int IDS_STARTUP_NOTHING_TO_PUT_BACK = 5164;
inline constexpr int IDS_STARTUP_PUT_BACK = 5165;
// Texts for a row's place column: a Run key value or a Startup folder file, the two sources a list
// row can have.
inline constexpr int IDS_STARTUP_PLACE_REGISTRY = 5166;
inline constexpr int IDS_STARTUP_ADVICE_SWITCH_OFF = 5167;
inline constexpr int IDS_STARTUP_PLACE_FOLDER = 5168;

// ---- Progress reports of the optimizer: what each report does on the progress window -------------
enum ReportKind : int {
  // Kinds start at 1, so kinds 1 to 3 equal the number of the label they write. Kinds 4 and 5 name
  // no label.
  kReportLabel1 = 1,  // hide the three phase labels, then show the text in label 1, 2 or 3
  kReportLabel2 = 2,
  kReportLabel3 = 3,
  kReportLog = 4,     // append the text and CR LF to the log box
  kReportSilent = 5,  // only the progress value counts
};
// A report value outside any progress range, read as "leave the progress as it is".
inline constexpr int kProgressUnchanged = -1;

// ---- Progress pages (InstallDir\ProgressPage\NN.htm) ---------------------------------------------
inline constexpr const char* kProgressPageFolder = "ProgressPage";
// Page numbers in the order a run passes through them, ending with the result page; each names a
// numbered page file in the ProgressPage folder.
inline constexpr int kPageStart = 0, kPageBackup = 1, kPageRegistry = 2, kPageServices = 3, kPageCleanups = 4,
                     kPageResult = 5;
// Template file name for the result page, kept apart from the numbered pages.
inline constexpr const char* kResultTemplateName = "result_base.htm";

}  // namespace optimization
