// A stand-in for the programs tunedesk starts (refresher, surveyor, courier, gatekeeper): it writes
// its arguments, one a line with argv[0] first, to "<its own path>.report", whole (written beside
// and renamed), and ends.
#include <filesystem>
#include <fstream>

int main(int argc, char** argv) {
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
  const std::filesystem::path report = self.string() + ".report";
  const std::filesystem::path temporary = self.string() + ".report.new";
  {
    std::ofstream out(temporary);
    for (int i = 0; i < argc; ++i) out << argv[i] << '\n';
  }
  std::filesystem::rename(temporary, report);
  return 0;
}
