/*
 * Maps a virus_info row's type and mode to an engine database kind, sorts the kinds into those
 * that find files and those that only tune the engine, and gives each kind the extension the
 * engine parses it by. It also tests whether an ignore row's text could match any loaded row. The
 * functions keep no state and do not call one another.
 */
#include "tunedesk/virus/signature_kinds.h"

#include <algorithm>
#include <cctype>

namespace virus {

std::optional<SignatureKind> SignatureKindOf(int type, int mode) {
  switch (type) {
    case 0: return SignatureKind::Body;
    // Only mode 0 gives Extended; every other mode, negative ones included, gives ExtendedSecond.
    case 2: return mode == 0 ? SignatureKind::Extended : SignatureKind::ExtendedSecond;
    case 4:
      switch (mode) {
        case 0: return SignatureKind::FileMd5;
        case 1: return SignatureKind::SectionMd5;
        case 2: return SignatureKind::FalsePositiveMd5;
        default: return std::nullopt;
      }
    // Mode 1 gives ZipMetadata; any other mode, 0 included, gives RarMetadata.
    case 5: return mode == 1 ? SignatureKind::ZipMetadata : SignatureKind::RarMetadata;
    case 6: return SignatureKind::ModuleConfiguration;
    case 7: return SignatureKind::FileTypeMagic;
    case 8: return SignatureKind::IgnoreList;
    default: return std::nullopt;
  }
}

bool DetectsFiles(SignatureKind kind) {
  switch (kind) {
    case SignatureKind::Body:
    case SignatureKind::Extended:
    case SignatureKind::ExtendedSecond:
    case SignatureKind::FileMd5:
    case SignatureKind::SectionMd5:
    case SignatureKind::ZipMetadata:
    case SignatureKind::RarMetadata: return true;
    case SignatureKind::FalsePositiveMd5:
    case SignatureKind::ModuleConfiguration:
    case SignatureKind::FileTypeMagic:
    case SignatureKind::IgnoreList: return false;
  }
  // Reached only for a value outside the enumerators, which no case matches.
  return false;
}

std::string_view DatabaseExtension(SignatureKind kind) {
  switch (kind) {
    case SignatureKind::Body: return ".db";
    case SignatureKind::Extended: return ".ndb";
    case SignatureKind::ExtendedSecond: return ".sdb";
    case SignatureKind::FileMd5: return ".hdb";
    case SignatureKind::SectionMd5: return ".mdb";
    case SignatureKind::FalsePositiveMd5: return ".fp";
    case SignatureKind::ZipMetadata: return ".zmd";
    case SignatureKind::RarMetadata: return ".rmd";
    case SignatureKind::ModuleConfiguration: return ".cfg";
    case SignatureKind::FileTypeMagic: return ".ftm";
    case SignatureKind::IgnoreList: return ".ign";
  }
  return "";
}

bool IgnoreRowCanTakeEffect(std::string_view signature) {
  // database name, line number, virus name: exactly three fields.
  if (std::count(signature.begin(), signature.end(), ':') != 2) return false;
  // With exactly two colons already counted, both finds succeed, so the substring arithmetic below
  // stays in range.
  const size_t first = signature.find(':');
  const size_t second = signature.find(':', first + 1);
  if (first != 0) return false;  // the database name must be empty
  std::string_view line = signature.substr(first + 1, second - first - 1);
  // The line field is read as a number, as the engine once did ("1" and "01" both name line 1).
  if (line.empty() ||
      !std::all_of(line.begin(), line.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
    return false;
  // Leading zeros are dropped, so "001" becomes "1". An all-zero field becomes empty, because the
  // npos from find_first_not_of is clamped to the size.
  line.remove_prefix(std::min(line.find_first_not_of('0'), line.size()));
  // The name field must also be non-empty: for ":1:Eicar" second is 2 and 3 < 8 holds, while ":1:"
  // fails because 3 < 3 is false.
  return line == "1" && second + 1 < signature.size();
}

}  // namespace virus
