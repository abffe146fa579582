#pragma once
// CVersion: the version information of one file, read from its version resource.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/pe_image.h"

namespace common {

// The user's default language: the language part of HKCU\Control Panel\International "Locale"
// (hexadecimal LCID text, as Windows and Wine keep it); Korean (0x0412) when it is missing.
std::uint16_t UserDefaultLanguage();
constexpr std::uint16_t kFallbackUserLanguage = 0x0412;

// The translation whose strings are read: the first entry whose language equals the user's; else
// the first whose language's low byte equals the user's; else the first whose language is 9
// (English), else the first whose low byte is 9. nullopt when none qualifies.
std::optional<platform::Translation> ChooseTranslation(const std::vector<platform::Translation>& translations,
                                                       std::uint16_t userLanguage);

class CVersion {
 public:
  // Reads the file (a Windows path or an absolute host path) with the user's default language;
  // false when it does not exist, has no version resource, or the resource is damaged.
  bool Read(const std::string& path);
  bool Read(const std::string& path, std::uint16_t userLanguage);
  // The same of a file already open for reading (left open, its position where it was).
  bool Read(const platform::File& file, std::uint16_t userLanguage);
  // The same of a path resolved a moment ago (platform::PathResolver).
  bool Read(const platform::PathResolution& resolved, std::uint16_t userLanguage);

  // "%u.%u.%u.%u" from the fixed record, most significant part first; empty without one.
  const std::string& FileVersion() const { return fileVersion_; }
  const std::string& ProductVersion() const { return productVersion_; }
  // The translation the strings were read with: "%04X%04X" (language, code page), or the key of
  // the file's first string table when the chosen one does not hold FileVersion and FileDescription.
  const std::string& Translation() const { return translation_; }
  const std::string& CompanyName() const { return companyName_; }
  const std::string& FileDescription() const { return fileDescription_; }
  const std::string& LegalCopyright() const { return legalCopyright_; }
  const std::string& ProductName() const { return productName_; }

 private:
  void Clear();
  // Takes what a raw version resource holds; false without one.
  bool Take(const std::optional<std::vector<std::uint8_t>>& resource, std::uint16_t userLanguage);

  std::string fileVersion_, productVersion_, translation_;
  std::string companyName_, fileDescription_, legalCopyright_, productName_;
};

}  // namespace common
