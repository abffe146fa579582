// A stand-in for the programs the agent starts (tunedesk, herald, refresher): every start writes its
// arguments, one a line with argv[0] first, to a report file of its own beside the program,
// "<own path>.report.<number>", whole (written beside and renamed), and ends.
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

int main(int argc, char** argv) {
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
  std::random_device random;
  const std::string number = std::to_string(random()) + std::to_string(random());
  const std::filesystem::path report = self.string() + ".report." + number;
  const std::filesystem::path temporary = self.string() + ".writing." + number;
  {
    std::ofstream out(temporary);
    for (int i = 0; i < argc; ++i) out << argv[i] << '\n';
  }
  std::filesystem::rename(temporary, report);
  return 0;
}
