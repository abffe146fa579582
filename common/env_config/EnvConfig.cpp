#include "common/env_config/EnvConfig.h"

#include <boost/algorithm/string/trim.hpp>
#include <boost/algorithm/string/classification.hpp>
#include <boost/program_options.hpp>

#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>

#include "platform/files.h"
#include "platform/paths.h"

namespace po = boost::program_options;

namespace {

constexpr char kCaption[] = "Configuration";
constexpr unsigned kLineLength = 80;
constexpr char kLineEnd[] = "\r\n";

std::unique_ptr<CEnvConfig>& instanceSlot() {
  static std::unique_ptr<CEnvConfig> instance;
  return instance;
}

}  // namespace

const std::array<CEnvConfig::KeyField, 8> CEnvConfig::kKeys = {{
    {"CHECK", &CEnvConfig::check_},
    {"ENGINE_VER", &CEnvConfig::engineVer_},
    {"INIT", &CEnvConfig::init_},
    {"OPTION", &CEnvConfig::option_},
    {"OriginalWallpaper", &CEnvConfig::originalWallpaper_},
    {"PROG_VER", &CEnvConfig::progVer_},
    {"START", &CEnvConfig::start_},
    {"Wallpaper", &CEnvConfig::wallpaper_},
}};

CEnvConfig::CEnvConfig(std::string path) : path_(std::move(path)) { Load(); }

void CEnvConfig::Load() {
  po::options_description description(kCaption, kLineLength);
  for (const KeyField& key : kKeys) {
    this->*key.field = "";
    description.add_options()(key.key, po::value<std::string>(&(this->*key.field))->default_value(""));
  }
  const std::optional<std::filesystem::path> hostPath = platform::toHostPath(path_);
  if (!hostPath) return;
  std::ifstream file(*hostPath);
  if (!file) return;  // a missing or unreadable file: every value stays empty

  po::variables_map values;
  po::store(po::parse_config_file(file, description, false), values);
  po::notify(values);
  // A value written with its quotes and the same value written bare read alike.
  for (const KeyField& key : kKeys) boost::algorithm::trim_if(this->*key.field, boost::algorithm::is_any_of("\""));
}

bool CEnvConfig::Save() const {
  std::string text;
  for (size_t i = 0; i < kKeys.size(); ++i) {
    if (i > 0) text += kLineEnd;
    text += std::string(kKeys[i].key) + " = \"" + this->*kKeys[i].field + '"';
  }
  // Written beside and renamed over: a full disk or a crash leaves the old file whole, never an
  // empty one that every program of the suite would then read as "no settings".
  return platform::writeWholeFile(path_, text);
}

std::string CEnvConfig::GetProgVerBase() const { return progVer_.substr(0, progVer_.find('/')); }

CEnvConfig& CEnvConfig::CreateInstance(const std::string& installDir, const std::string& fileName) {
  auto config = std::make_unique<CEnvConfig>(installDir + "\\" + fileName);
  instanceSlot() = std::move(config);
  return *instanceSlot();
}

void CEnvConfig::DestroyInstance() { instanceSlot().reset(); }

CEnvConfig& CEnvConfig::Instance() {
  if (!instanceSlot()) throw std::logic_error("env.conf has not been loaded");
  return *instanceSlot();
}

bool CEnvConfig::HasInstance() { return instanceSlot() != nullptr; }
