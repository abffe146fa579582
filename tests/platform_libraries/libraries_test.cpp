/*
 * Tests platform::Library, which loads a module named by a Windows path or a bare name, calls its
 * exports by name and reports each failure through platform::lastError and
 * platform::lastLoadProblem. Each test gets a fresh TemporaryPrefix from the fixture, copies a
 * built module into that prefix's system32 folder with install, and then loads it from there. One
 * test feeds in files that exist but are not modules for this machine, and expects
 * ERROR_BAD_EXE_FORMAT for them and ERROR_MOD_NOT_FOUND for absent paths. Another calls the shell
 * extension's registration exports and reads back the registry keys they write and then remove.
 */
#include "platform/libraries.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/files.h"
#include "platform/registry.h"
#include "shellext/shell_extension.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/temporary_prefix.h"

namespace {

namespace fs = std::filesystem;
using platform::Library;

// The prefix lives for the whole test, so every module copied in and every registry value written
// goes away with it.
class LibrariesTest : public ::testing::Test {
 protected:
  // Puts a built module into the prefix's system folder under a Windows name.
  void install(const char* builtFile, const std::string& name) {
    // overwrite_existing lets a test install under a name that already exists without the copy
    // throwing.
    fs::copy_file(builtFile, prefix_.onDriveC("windows/system32/" + name), fs::copy_options::overwrite_existing);
  }

  testsupport::TemporaryPrefix prefix_;
};

TEST_F(LibrariesTest, LoadsCallsAndUnloadsAModuleByItsWindowsPath) {
  install(TEST_MODULE, "testmod.dll");
  // The path is spelled in upper case to show that lookup ignores case, while path() reports the
  // lower-case spelling the file has on disk.
  auto library = Library::load("C:\\WINDOWS\\System32\\TESTMOD.DLL");
  ASSERT_TRUE(library) << platform::lastLoadProblem();
  EXPECT_EQ(library->path(), "C:\\windows\\system32\\testmod.dll");
  // The test module returns 0 from DllRegisterServer and 1 from DllUnregisterServer, so these
  // checks show that call hands the export's return value back unchanged.
  EXPECT_EQ(library->call("DllRegisterServer"), platform::S_OK);
  EXPECT_EQ(library->call("DllUnregisterServer"), platform::S_FALSE);

  // function<T> casts an export to a typed pointer so that arguments can be passed to it; here the
  // type library id is passed as null.
  auto* remove = library->function<platform::RemoveControlByNameFunction>("RemoveControlByName");
  ASSERT_NE(remove, nullptr);
  EXPECT_EQ(remove("C:\\windows\\system32\\TeskarShellEx.dll", shellext::kClassId, nullptr, 1, 1), platform::E_FAIL);
  auto* lastCall = library->function<const char*()>("LastRemoveControlCall");
  ASSERT_NE(lastCall, nullptr);
  // The module joins its arguments with '|' and writes "(none)" for a null type library id, so
  // this string shows that each argument arrived whole and in order.
  EXPECT_STREQ(lastCall(),
               "C:\\windows\\system32\\TeskarShellEx.dll|{DFB7C148-29E2-4E16-A04C-E0216EFF434B}|(none)|1|1");

  // An export the module lacks makes call return nullopt rather than a result code, and sets
  // ERROR_PROC_NOT_FOUND.
  EXPECT_EQ(library->call("DllInstall"), std::nullopt);
  EXPECT_EQ(platform::lastError(), platform::ERROR_PROC_NOT_FOUND);
  EXPECT_EQ(library->procAddress("NoSuchExport"), nullptr);
}

TEST_F(LibrariesTest, BareNameIsFoundInTheSystemFolder) {
  install(TEST_MODULE, "testmod.dll");
  // A bare name with mixed case is looked for in the prefix's system32 folder.
  auto library = Library::load("TestMod.dll");
  ASSERT_TRUE(library) << platform::lastLoadProblem();
  EXPECT_EQ(library->path(), "C:\\windows\\system32\\testmod.dll");
  // A bare name with no file in system32 fails with ERROR_MOD_NOT_FOUND.
  EXPECT_FALSE(Library::load("OCCACHE.DLL"));
  EXPECT_EQ(platform::lastError(), platform::ERROR_MOD_NOT_FOUND);
}

TEST_F(LibrariesTest, WhatIsNotAModuleForThisMachineDoesNotLoad) {
  const fs::path system32 = prefix_.onDriveC("windows/system32");
  // An MZ header padded with zeros to 512 bytes is refused even though it begins like a Windows
  // executable.
  std::string portableExecutable = "MZ";
  portableExecutable.resize(512, '\0');
  testsupport::writeFile(system32 / "pe.dll", portableExecutable);
  testsupport::writeFile(system32 / "text.dll", "just some text that is long enough");
  testsupport::writeFile(system32 / "empty.dll", "");
  std::string elf32 =
      "\x7f"
      "ELF\x01\x01\x01";  // a 32-bit object
  elf32.resize(64, '\0');
  testsupport::writeFile(system32 / "elf32.dll", elf32);
  // A folder that carries a module's name counts as not found rather than as a bad format.
  fs::create_directory(system32 / "folder.dll");

  struct Case {
    const char* path;
    long error;
  } cases[] = {
      {"C:\\windows\\system32\\pe.dll", platform::ERROR_BAD_EXE_FORMAT},
      {"C:\\windows\\system32\\text.dll", platform::ERROR_BAD_EXE_FORMAT},
      {"C:\\windows\\system32\\empty.dll", platform::ERROR_BAD_EXE_FORMAT},
      {"C:\\windows\\system32\\elf32.dll", platform::ERROR_BAD_EXE_FORMAT},
      {"C:\\windows\\system32\\missing.dll", platform::ERROR_MOD_NOT_FOUND},
      {"C:\\windows\\system32\\folder.dll", platform::ERROR_MOD_NOT_FOUND},
      {"Q:\\no\\such\\drive.dll", platform::ERROR_MOD_NOT_FOUND},
      {"", platform::ERROR_MOD_NOT_FOUND},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(Library::load(c.path)) << c.path;
    EXPECT_EQ(platform::lastError(), c.error) << c.path;
    // Each failure, whichever error it sets, leaves a non-empty description behind.
    EXPECT_FALSE(platform::lastLoadProblem().empty()) << c.path;
  }
}

TEST_F(LibrariesTest, ShellExtensionRegistersAndRemovesItsKeys) {
  install(SHELL_EXTENSION, "TeskarShellEx.dll");
  auto extension = Library::load("C:\\windows\\system32\\TeskarShellEx.dll");
  ASSERT_TRUE(extension) << platform::lastLoadProblem();

  // Registration writes the server path, the threading model, the handler's class id and an
  // approval value under HKEY_LOCAL_MACHINE.
  ASSERT_EQ(extension->call("DllRegisterServer"), platform::S_OK);
  using platform::HKEY_CLASSES_ROOT;
  using platform::HKEY_LOCAL_MACHINE;
  EXPECT_EQ(platform::RegReadString(HKEY_CLASSES_ROOT, shellext::kServerKey, ""),
            "C:\\windows\\system32\\TeskarShellEx.dll");
  EXPECT_EQ(platform::RegReadString(HKEY_CLASSES_ROOT, shellext::kServerKey, "ThreadingModel"), "Apartment");
  EXPECT_EQ(platform::RegReadString(HKEY_CLASSES_ROOT, shellext::kHandlerKey, ""), shellext::kClassId);
  // RegReadString gives a result that tests false when the value is absent; the same check after
  // unregistering expects it to be gone.
  EXPECT_TRUE(platform::RegReadString(HKEY_LOCAL_MACHINE, shellext::kApprovedKey, shellext::kClassId));
  // HKEY_CLASSES_ROOT is the machine's Software\Classes.
  EXPECT_TRUE(
      platform::RegReadString(HKEY_LOCAL_MACHINE, std::string("Software\\Classes\\") + shellext::kServerKey, ""));

  ASSERT_EQ(extension->call("DllUnregisterServer"), platform::S_OK);
  platform::HKEY key = nullptr;
  // After unregistering, opening the class key fails with ERROR_FILE_NOT_FOUND, so the whole key
  // is deleted and not only its values.
  EXPECT_EQ(platform::RegOpenKeyEx(HKEY_CLASSES_ROOT, shellext::kClassKey, platform::KEY_READ, &key),
            platform::ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(platform::RegOpenKeyEx(HKEY_CLASSES_ROOT, shellext::kHandlerKey, platform::KEY_READ, &key),
            platform::ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(platform::RegReadString(HKEY_LOCAL_MACHINE, shellext::kApprovedKey, shellext::kClassId));
  EXPECT_EQ(extension->call("DllUnregisterServer"), platform::S_OK);  // nothing left to remove
}

}  // namespace
