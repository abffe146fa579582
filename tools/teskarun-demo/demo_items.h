#pragma once
// What the demo machine holds: one table of items, each a thing on the machine (a file, a registry
// value, a service...) and, for the virus and spyware pages, the signature row that finds it.
#include <cstdint>
#include <span>
#include <string>

namespace demo {

// Paths may use environment references of the machine (%USERPROFILE%, %windir%, %ProgramFiles%,
// %APPDATA%, %LOCALAPPDATA%, %TEMP%) and the shell folders {Startup}, {CommonStartup}, {Desktop},
// {Cookies}, {Recent}; registry keys start with the root's full name.
enum class Kind {
  Folder,      // path
  File,        // path; text: the content
  Program,     // path; text: "company|description|copyright|product|version", a program image with
               // that version information
  Shortcut,    // path (.lnk); text: the target
  Key,         // path: the key
  Text,        // path: the key; name; text (REG_SZ)
  Dword,       // path: the key; name; number
  Service,     // path: the service; name: display name; text: image path; number: start type
  StartType,   // path: a service of every fresh machine; number: its start type here
  Recycled,    // path: a file made and then deleted to the recycle bin
  VisitedUrl,  // path: a URL in the browser's history; text: its title

  // Files the demo virus signatures find: path; name: the virus name; text: the marker line the
  // signature looks for (each file also names its own path, so no two files are alike).
  VirusBody,            // a body signature of the marker (type 0)
  VirusExtended,        // an extended signature of the marker, any file type (type 2, mode 0)
  VirusExtendedSecond,  // the same, loaded as the second extended kind (type 2, mode 1)
  VirusFileMd5,         // the whole file's MD5 and size (type 4, mode 0)
  VirusInArchive,       // a ZIP archive whose one entry carries the marker (body signature, type 0)
  WhitelistedFile,      // carries the marker of a body signature but is whitelisted by its MD5
                        // (type 4, mode 2); name: the whitelist row's name

  // Traces of the demo spyware programs (number: the program's input_no). base and base2 are the
  // rows' base-folder codes ("" is NULL).
  SpywareFile,       // base: windir_flag; path: sysdir ("/" separated); name: file_name, "" for the
                     // folder itself; text: the file's content
  SpywareKey,        // path: the key
  SpywareValue,      // path: the key; name: reg_name under base; text: reg_value under base2 ("" is NULL)
  SpywareComServer,  // path: a class id; text: its server library: the key
                     // HKEY_LOCAL_MACHINE\SOFTWARE\Classes\CLSID\<id> with its InprocServer32
};

struct DemoItem {
  Kind kind;
  const char* path;
  const char* name = "";
  const char* text = "";
  std::uint32_t number = 0;
  const char* base = "";
  const char* base2 = "";
  bool onMachine = true;  // false: only the signature row exists (a program this machine does not have)
};

// A demo spyware program: a row of spyware_info.
struct SpywareProgram {
  std::uint32_t inputNo;
  const char* type;
  const char* name;
  const char* risk;
  const char* installPath;
};

std::span<const DemoItem> DemoItems();
// Startup entries of every kind the startup-program engine tells apart, written with the main table.
std::span<const DemoItem> DemoStartupItems();
// Copies the optimizer's database, the startup-program ratings and the progress pages that an
// installation ships from the folder `from` into installDir (Windows or host paths), keeping any
// there; nothing when both name the same folder.
void CopyOptimizerFiles(const std::string& from, const std::string& installDir);
std::span<const SpywareProgram> DemoSpywarePrograms();

}  // namespace demo
