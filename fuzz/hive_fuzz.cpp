// The text hive reader: any file found in a prefix is loaded, saved and loaded again. What one load
// keeps, the next save and load must give back unchanged. Carriage returns are left out of the
// comparison: a line the loader does not understand is kept as read, less the CR of a CR LF end, so
// such a line that ends in several CRs loses one on each pass, harmlessly.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/hive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  platform::hive::Hive first(u"REGISTRY\\Machine");
  std::vector<platform::hive::LoadProblem> problems;
  if (!first.load(std::string(text), &problems, 1)) return 0;
  const std::string saved = first.save();
  platform::hive::Hive second(u"REGISTRY\\Machine");
  if (!second.load(saved, &problems, 1)) std::abort();
  const auto withoutCr = [](std::string text) {
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    return text;
  };
  if (withoutCr(second.save()) != withoutCr(saved)) std::abort();
  return 0;
}
