/*
 * Reads a file's version resource into CVersion: the fixed record gives the dotted file and
 * product versions, and one StringFileInfo table, picked by the user's language, gives the
 * descriptive strings. UserDefaultLanguage takes that language from the registry,
 * ChooseTranslation picks among the file's translations, and Take falls back to the first string
 * table when the pick lacks FileVersion or FileDescription. Every Read overload funnels into Take,
 * which clears all fields first.
 */
#include "common/system/file_version.h"

#include <cstdio>

#include "platform/registry.h"
#include "platform/well_known_keys.h"

namespace common {

namespace {

constexpr const char* kInternationalKey = platform::keys::kControlPanelInternational;
constexpr std::uint16_t kEnglish = 9;

std::string dottedVersion(std::uint32_t mostSignificant, std::uint32_t leastSignificant) {
  char text[48];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", mostSignificant >> 16, mostSignificant & 0xFFFF,
                leastSignificant >> 16, leastSignificant & 0xFFFF);
  return text;
}

std::string translationKey(const platform::Translation& translation) {
  char text[16];
  // Language 0x0412 with code page 0x04B0 gives "041204B0", the table name used in the
  // StringFileInfo path.
  std::snprintf(text, sizeof text, "%04X%04X", translation.language, translation.codePage);
  return text;
}

// Whole 16-bit language first, then the low byte.
std::optional<platform::Translation> findByLanguage(const std::vector<platform::Translation>& translations,
                                                    std::uint16_t language) {
  for (const auto& translation : translations) {
    if (translation.language == language) return translation;
  }
  for (const auto& translation : translations) {
    // Matching the low byte finds a related language: a user language 0x0812 takes a 0x0412 entry
    // when no exact one exists.
    if ((translation.language & 0xFF) == (language & 0xFF)) return translation;
  }
  return std::nullopt;
}

const platform::VersionBlock* stringOf(const platform::VersionBlock& root, const std::string& table, const char* key) {
  return root.find("\\StringFileInfo\\" + table + "\\" + key);
}

}  // namespace

std::uint16_t UserDefaultLanguage() {
  const auto locale = platform::RegReadString(platform::HKEY_CURRENT_USER, kInternationalKey, "Locale");
  if (!locale || locale->empty()) return kFallbackUserLanguage;
  try {
    size_t used = 0;
    // Parsed as hexadecimal: "00000412" gives 0x0412; trailing non-hex characters, a zero language
    // part such as "00010000", or a parse exception fall back to Korean.
    const unsigned long lcid = std::stoul(*locale, &used, 16);
    if (used != locale->size() || (lcid & 0xFFFF) == 0) return kFallbackUserLanguage;
    return static_cast<std::uint16_t>(lcid & 0xFFFF);
  } catch (const std::exception&) {
    return kFallbackUserLanguage;
  }
}

std::optional<platform::Translation> ChooseTranslation(const std::vector<platform::Translation>& translations,
                                                       std::uint16_t userLanguage) {
  if (auto chosen = findByLanguage(translations, userLanguage)) return chosen;
  return findByLanguage(translations, kEnglish);
}

bool CVersion::Read(const std::string& path) { return Read(path, UserDefaultLanguage()); }

bool CVersion::Read(const std::string& path, std::uint16_t userLanguage) {
  return Take(platform::readVersionResource(path), userLanguage);
}

bool CVersion::Read(const platform::File& file, std::uint16_t userLanguage) {
  return Take(platform::readVersionResource(file), userLanguage);
}

bool CVersion::Read(const platform::PathResolution& resolved, std::uint16_t userLanguage) {
  return Take(platform::readVersionResource(resolved), userLanguage);
}

bool CVersion::Take(const std::optional<std::vector<std::uint8_t>>& resource, std::uint16_t userLanguage) {
  Clear();
  if (!resource) return false;
  const auto root = platform::parseVersionResource(*resource);
  if (!root) return false;

  if (const auto fixed = platform::fixedFileInfo(*root)) {
    fileVersion_ = dottedVersion(fixed->fileVersionMS, fixed->fileVersionLS);
    productVersion_ = dottedVersion(fixed->productVersionMS, fixed->productVersionLS);
  }
  if (const auto chosen = ChooseTranslation(platform::translations(*root), userLanguage))
    translation_ = translationKey(*chosen);
  // When either required string cannot be found in the chosen table, the file's first string table
  // is used instead, whatever its language.
  if (!stringOf(*root, translation_, "FileVersion") || !stringOf(*root, translation_, "FileDescription")) {
    const platform::VersionBlock* tables = root->find("\\StringFileInfo");
    if (tables && !tables->children.empty()) translation_ = tables->children.front().key;
  }
  const auto read = [&](const char* key) {
    // An empty translation_, left when nothing qualified and the file has no string table, reads
    // every string as empty.
    const platform::VersionBlock* block = translation_.empty() ? nullptr : stringOf(*root, translation_, key);
    return block ? block->text() : std::string();
  };
  companyName_ = read("CompanyName");
  fileDescription_ = read("FileDescription");
  legalCopyright_ = read("LegalCopyright");
  productName_ = read("ProductName");
  return true;
}

// Assigning a fresh object resets every field, so a failed Read leaves all getters empty.
void CVersion::Clear() { *this = CVersion(); }

}  // namespace common
