#include "common/env_config/EnvConfig.h"

#include <boost/algorithm/string/trim.hpp>
#include <boost/algorithm/string/classification.hpp>
#include <boost/program_options.hpp>

#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>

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

void CEnvConfig::Save() const {
  const std::optional<std::filesystem::path> hostPath = platform::toHostPath(path_);
  if (!hostPath) return;
  // Binary, so that the line ends are CR LF on every host.
  std::ofstream file(*hostPath, std::ios::binary | std::ios::trunc);
  if (!file) return;  // nothing is reported: the file stays as it was
  for (size_t i = 0; i < kKeys.size(); ++i) {
    if (i > 0) file << kLineEnd;
    file << kKeys[i].key << " = \"" << this->*kKeys[i].field << '"';
  }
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
