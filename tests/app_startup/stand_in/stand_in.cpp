// A stand-in for the programs tunedesk starts (refresher, surveyor, courier, gatekeeper): it writes
// its arguments, one a line with argv[0] first, to "<its own path>.report", whole (written beside
// and renamed), and ends. With the single argument "--stay" it then keeps running until it is ended,
// as a running agent or main program does (the updater's tests end it).
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

int main(int argc, char** argv) {
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
  const std::filesystem::path report = self.string() + ".report";
  const std::filesystem::path temporary = self.string() + ".report.new";
  {
    std::ofstream out(temporary);
    for (int i = 0; i < argc; ++i) out << argv[i] << '\n';
  }
  std::filesystem::rename(temporary, report);
  if (argc == 2 && std::string(argv[1]) == "--stay")
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
  return 0;
}
