#include "common/env_config/EnvConfig.h"

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/trim.hpp>
#include <boost/program_options.hpp>

#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>

#include "platform/files.h"

namespace po = boost::program_options;

namespace {

constexpr char kCaption[] = "Configuration";
constexpr unsigned kLineLength = 80;
constexpr char kLineEnd[] = "\r\n";

// The parser takes a "#" for the start of a comment wherever it stands, also inside the quotes the
// writer puts around every value ("C:\pics\#1.bmp"). So before it reads the text, each value written
// between quotes (from the first quote after "=" to the last one on its line, with only blanks or a
// comment after it) is set aside under its key and a mark stands in its place. A mark is taken back
// only for the key whose line it replaced (the parser refuses a key given twice), so a value that
// itself holds the mark character can never stand for another key's value.
constexpr char kMark[] = "\x01";

std::string WithQuotedValuesSetAside(const std::string& text, std::map<std::string, std::string>& quotedValues) {
  std::string result;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    const size_t equals = line.find('=');
    const size_t key = line.find_first_not_of(" \t");
    const size_t open = equals == std::string::npos ? std::string::npos : line.find_first_not_of(" \t", equals + 1);
    const size_t close = line.rfind('"');
    const bool keyFirst = key != std::string::npos && key < equals && line[key] != '#';
    if (keyFirst && open != std::string::npos && line[open] == '"' && close > open) {
      const size_t after = line.find_first_not_of(" \t\r", close + 1);
      if (after == std::string::npos || line[after] == '#') {
        const size_t keyEnd = line.find_last_not_of(" \t", equals - 1);
        quotedValues[line.substr(key, keyEnd + 1 - key)] = line.substr(open, close + 1 - open);
        line.replace(open, close + 1 - open, kMark);
      }
    }
    result += line;
    if (end < text.size()) result += '\n';
    start = end + 1;
  }
  return result;
}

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
  // A whole regular file: a FIFO in its place would hold every program of the suite at start-up.
  const std::optional<std::string> text = platform::readWholeFile(path_);
  if (!text) return;  // a missing or unreadable file: every value stays empty

  std::map<std::string, std::string> quotedValues;
  std::istringstream file(WithQuotedValuesSetAside(*text, quotedValues));
  po::variables_map values;
  po::store(po::parse_config_file(file, description, false), values);
  po::notify(values);
  for (const KeyField& key : kKeys) {
    std::string& value = this->*key.field;
    if (const auto quoted = quotedValues.find(key.key); quoted != quotedValues.end() && value == kMark)
      value = quoted->second;
    // A value written with its quotes and the same value written bare read alike.
    boost::algorithm::trim_if(value, boost::algorithm::is_any_of("\""));
  }
}

bool CEnvConfig::Save() const {
  // A line break would end the value's line early: the rest would be a line the reader refuses, and
  // every program of the suite would then fail to read the file. Such a value is not written, and
  // the file stays as it was.
  for (const KeyField& key : kKeys) {
    if ((this->*key.field).find('\n') != std::string::npos) {
      platform::setLastError(platform::ERROR_INVALID_PARAMETER);
      return false;
    }
  }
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
