/*
 * Adds the spyware extras of the demo machine: registry values of four kinds below one trace's key
 * in HKEY_LOCAL_MACHINE, and a fixed schedule_result file in the installation folder. Each write
 * is checked, and the first failure throws std::runtime_error with the error code, leaving the
 * earlier writes in place.
 */
#include "tools/teskarun-demo/demo_spyware.h"

#include <stdexcept>
#include <string_view>

#include "common/protected_db/working_folders.h"
#include "platform/files.h"
#include "platform/registry.h"

namespace demo {

namespace {

constexpr const char* kKeyWatchSettings = "SOFTWARE\\KeyWatch\\Settings";

// The value is written from raw bytes with bytes.size() as its length, so string and multi-string
// data must carry their own terminating NULs inside the view.
void Write(const std::string& key, const std::string& name, uint32_t type, std::string_view bytes) {
  const long error = platform::RegWriteValue(platform::HKEY_LOCAL_MACHINE, key, name, type, bytes.data(), bytes.size());
  if (error != platform::ERROR_SUCCESS)
    throw std::runtime_error("cannot write HKEY_LOCAL_MACHINE\\" + key + " " + name + " (error " +
                             std::to_string(error) + ")");
}

// One line per program: number;type;name;risk;folder-name-...;root-key-name-data-...; with CR LF.
// Traces whose texts hold a "-" cannot be written in this format, so none is listed.
constexpr std::string_view kScheduleResult =
    "1;애드웨어;WebSearch Plus Toolbar;높음;C:/Program Files/WebSearch Plus--;4-SOFTWARE\\WEBSEARCHPLUS---;\r\n"
    "3;키로거;KeyWatch Logger;매우 높음;C:/windows-kwsvc.exe-C:/windows/system32-kwhook.dll-;"
    "1-SOFTWARE\\MICROSOFT\\WINDOWS\\CURRENTVERSION\\RUN-KeyWatch-C:\\windows\\kwsvc.exe-"
    "1-SOFTWARE\\KEYWATCH\\SETTINGS---;\r\n";

}  // namespace

void WriteDemoSpywareValues() {
  using namespace std::string_view_literals;
  // The sv literal keeps the embedded NULs; a plain char pointer would stop at the first one,
  // losing the later strings and the list's closing double NUL.
  Write(kKeyWatchSettings, "Watched Programs", platform::REG_MULTI_SZ, "notepad.exe\0iexplore.exe\0msimn.exe\0\0"sv);
  Write(kKeyWatchSettings, "Cipher Key", platform::REG_BINARY, "\x4B\x57\x00\x01\xFE\xFF\x10\x20"sv);
  const std::string upload = std::string(kKeyWatchSettings) + "\\Upload";
  Write(upload, "Server", platform::REG_SZ, "upload.keywatch.example\0"sv);
  Write(upload, "Retries", platform::REG_DWORD, "\x05\x00\x00\x00"sv);
}

void WriteDemoScheduleResult(const std::string& installDir) {
  const std::string path = common::JoinPath(installDir, "schedule_result");
  if (!platform::writeWholeFile(path, kScheduleResult))
    throw std::runtime_error("cannot write " + path + " (error " + std::to_string(platform::lastError()) + ")");
}

}  // namespace demo
