// StartProg.Dat, the backup store of switched-off Run values, put back as the optimizer's recovery
// does: every line it can split becomes a registry value of the machine.
#include <filesystem>

#include "fuzz/fuzz_prefix.h"
#include "tunedesk/optimization/start_program.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::filesystem::path store = fuzzsupport::FuzzPrefix() / "drive_c" / "fuzzinst" / "SystemBackup" / "StartProg";
  std::filesystem::create_directories(store);
  const std::filesystem::path index = fuzzsupport::WriteInput(data, size, "StartProg.Dat");
  std::filesystem::copy_file(index, store / "StartProg.Dat", std::filesystem::copy_options::overwrite_existing);
  optimization::CStartProgram program("C:\\fuzzinst");
  (void)program.RestoreAll();
  return 0;
}
