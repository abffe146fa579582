/*
 * Holds the extra startup entries of the demo machine and copies the optimizer's shipped files
 * into an installation. The item table pairs each program or file with the Run-key value or
 * Startup file that points at it. DemoStartupItems hands the table out as a span over the static
 * array, in table order. CopyOptimizerFiles is a separate step: it makes the db and ProgressPage
 * folders and copies eight files into them without overwriting what an installation already has.
 */
#include <stdexcept>

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/well_known_keys.h"
#include "tools/teskarun-demo/demo_items.h"

namespace demo {

namespace {

namespace keys = platform::keys;
// Each constant joins a hive name with a Run-style key path at compile time. This gives the full
// key paths that the Kind::Text rows below write into: eight keys spread over both hives.
constexpr const char* kMachineRun = keys::joinKeys<keys::kLocalMachineName, keys::kRun>;
constexpr const char* kMachineRunEx = keys::joinKeys<keys::kLocalMachineName, keys::kRunEx>;
constexpr const char* kMachineRunOnce = keys::joinKeys<keys::kLocalMachineName, keys::kRunOnce>;
constexpr const char* kMachineRunServices = keys::joinKeys<keys::kLocalMachineName, keys::kRunServices>;
constexpr const char* kUserRun = keys::joinKeys<keys::kCurrentUserName, keys::kRun>;
constexpr const char* kUserRunOnce = keys::joinKeys<keys::kCurrentUserName, keys::kRunOnce>;
constexpr const char* kUserRunServicesOnce = keys::joinKeys<keys::kCurrentUserName, keys::kRunServicesOnce>;
constexpr const char* kUserRunOnceEx = keys::joinKeys<keys::kCurrentUserName, keys::kRunOnceEx>;

// One startup entry for each rule of the startup-program engine, beside the common ones of the main
// table: the loader without a folder, programs directly in and deep below the program-files folder,
// the exempt KT folder, a hook, a program without an extension, a protected dial-up program, entries
// in the rarer Run keys, and Startup files that are not shortcuts or have awkward names.
const DemoItem kStartupItems[] = {
    {Kind::Program, "%windir%\\system32\\rundll32.exe", "",
     "Microsoft Corporation|Windows host process (Rundll32)|(C) Microsoft Corporation. All rights reserved.|Microsoft "
     "Windows|6.1.7600.16385"},
    {Kind::Text, kUserRun, "DisplaySettings", "rundll32.exe shell32.dll,Control_RunDLL desk.cpl"},
    {Kind::File, "%ProgramFiles%\\pinger.exe", "", "a helper left directly in Program Files\r\n"},
    {Kind::Text, kMachineRunServices, "Pinger", "%ProgramFiles%\\pinger.exe -quiet"},
    {Kind::Program, "%ProgramFiles%\\KT\\ktmanager.exe", "",
     "Demo Telecom|Connection Manager|Copyright (c) Demo Telecom|Connection Manager|3.0.1.2"},
    {Kind::Text, kMachineRun, "KT Manager", "%ProgramFiles%\\KT\\ktmanager.exe"},
    {Kind::Program, "%ProgramFiles%\\Input Tools\\kbdhook.exe", "",
     "Input Tools Co.|Keyboard Hook Helper|Copyright (c) Input Tools Co.|Input Tools|1.0.0.9"},
    {Kind::Text, kUserRun, "KeyHook", "%ProgramFiles%\\Input Tools\\kbdhook.exe /tray"},
    {Kind::File, "%ProgramFiles%\\Setup Tools\\finisher", "", "a program without an extension\r\n"},
    {Kind::Text, kUserRunOnce, "Setup Finisher", "%ProgramFiles%\\Setup Tools\\finisher"},
    {Kind::File, "%ProgramFiles%\\Dialer\\WrDialer.exe", "", "a dial-up program, protected by name\r\n"},
    {Kind::Text, kMachineRun, "WRDialer", "%ProgramFiles%\\Dialer\\WrDialer.exe"},
    {Kind::Program, "%ProgramFiles%\\Photo Album\\albumsync.exe", "",
     "Photo Album Soft|Album Synchroniser|Copyright (c) Photo Album Soft|Photo Album|5.2.0.0"},
    {Kind::Text, kMachineRunEx, "AlbumSync", "\"%ProgramFiles%\\Photo Album\\albumsync.exe\" /startup"},
    {Kind::Text, kMachineRunOnce, "FinishUpdate", "%windir%\\system32\\msiexec.exe /finish"},
    {Kind::Text, kUserRunServicesOnce, "PrintSpoolHelper", "%windir%\\spoolhelp.exe"},
    {Kind::Text, kUserRunOnceEx, "Empty Quotes", "\"\""},
    {Kind::Program, "%ProgramFiles%\\Memo\\memo.exe", "",
     "메모 소프트|메모 알리미|Copyright (c) 메모 소프트|메모|2.0.0.1"},
    {Kind::Shortcut, "{Startup}\\메모 알리미.lnk", "", "C:\\Program Files\\Memo\\memo.exe"},
    {Kind::Shortcut, "{Startup}\\Bob's Tools.lnk", "", "C:\\Program Files\\Bob\\tools.exe"},
    {Kind::File, "{Startup}\\sync drives.bat", "", "@start \"\" \"C:\\Program Files\\Photo Album\\albumsync.exe\"\r\n"},
    {Kind::Shortcut, "{CommonStartup}\\QuickTime.lnk", "", "C:\\Program Files\\QuickTime\\QTTask.exe"},
};

}  // namespace

// The span views the static array rather than copying it, so it stays valid for the whole run.
std::span<const DemoItem> DemoStartupItems() { return kStartupItems; }

// Returns at once when the two folders name the same place, compared without case and without a
// trailing separator. For example, "C:\Suite\" and "c:\suite" count as equal, so an installation
// that is the source folder itself is left as it is.
void CopyOptimizerFiles(const std::string& from, const std::string& installDir) {
  if (platform::equalsIgnoringCase(platform::withoutTrailingSeparator(from),
                                   platform::withoutTrailingSeparator(installDir)))
    return;
  // The folders are made before the copies into them; the result of createDirectory is not
  // checked, so a folder that cannot be made shows up as a failed copy below.
  for (const char* folder : {"db", "ProgressPage"}) platform::createDirectory(platform::joinPath(installDir, folder));
  for (const char* file :
       {"db\\TeskarunOpti.xdb", "db\\TeskarunStartProg.xdb", "ProgressPage\\00.htm", "ProgressPage\\01.htm",
        "ProgressPage\\02.htm", "ProgressPage\\03.htm", "ProgressPage\\04.htm", "ProgressPage\\result_base.htm"}) {
    // The same relative name, backslashes included, is joined onto both folders, so each file
    // lands at the same place below installDir as below from.
    const std::string source = platform::joinPath(from, file);
    // The true argument goes with the ERROR_FILE_EXISTS test below. Any other error, such as a
    // missing source, throws with its code.
    const std::string target = platform::joinPath(installDir, file);
    // An installation's own files are kept; a missing shipped file is the build's fault.
    if (!platform::copyFile(source, target, true) && platform::lastError() != platform::ERROR_FILE_EXISTS)
      throw std::runtime_error("cannot copy " + source + " to " + target + " (error " +
                               std::to_string(platform::lastError()) + ")");
  }
}

}  // namespace demo
