/*
 * Builds the tree of detection hits shown to the user and gives each hit its display text. Rows
 * are grouped by program name, and each new row starts checked and pending for removal. Root codes
 * map to a root's printed name or to its platform handle; an unknown code gives "" or nullptr.
 */
#include "tunedesk/spyware/spyware.h"

namespace spyware {

std::string RootName(int root) {
  switch (root) {
    case kRootLocalMachine: return "HKEY_LOCAL_MACHINE";
    case kRootClassesRoot: return "HKEY_CLASSES_ROOT";
    case kRootUsers: return "HKEY_USERS";
    case kRootCurrentUser: return "HKEY_CURRENT_USER";
    case kRootCurrentConfig: return "HKEY_CURRENT_CONFIG";
    default: return {};
  }
}

platform::HKEY RootKeyOf(int root) {
  switch (root) {
    case kRootLocalMachine: return platform::HKEY_LOCAL_MACHINE;
    case kRootClassesRoot: return platform::HKEY_CLASSES_ROOT;
    case kRootUsers: return platform::HKEY_USERS;
    case kRootCurrentUser: return platform::HKEY_CURRENT_USER;
    case kRootCurrentConfig: return platform::HKEY_CURRENT_CONFIG;
    default: return nullptr;
  }
}

// A file hit without a name is the folder itself. Otherwise the two are joined with "/", so "C:/x"
// and "a.dll" give "C:/x/a.dll".
std::string FileHit::Path() const { return name.empty() ? folder : folder + "/" + name; }

// For example, local machine, "Software\Foo", value "Run" and data "x" give
// "HKEY_LOCAL_MACHINE\Software\Foo\{Run=x}". For the current configuration the same key reads
// "\Software\Foo".
std::string RegistryHit::DisplayText() const {
  // The trace lists name no root before the key of the current configuration.
  std::string text = (root == kRootCurrentConfig ? std::string() : RootName(root)) + "\\" + keyPath;
  // The braces appear when either part is set, so a default value holding data shows as "{=data}".
  if (!valueName.empty() || !valueData.empty()) {
    text += "\\{" + valueName;
    if (!valueData.empty()) text += "=" + valueData;
    text += "}";
  }
  return text;
}

std::string HitRow::Title() const { return kind == Kind::File ? file.Path() : registry.DisplayText(); }

size_t HitTree::Add(const ProgramResult& result) {
  size_t group = 0;
  while (group < groups_.size() && groups_[group].program != result.name) ++group;
  // A result not found adds no group or rows. The index returned is that of the program's existing
  // group, or the current group count when there is none.
  if (!result.found) return group;
  // A program met for the first time gets a new group at the end. A later result under the same
  // name appends its rows to that group, duplicates included.
  if (group == groups_.size()) groups_.push_back({result.name, result.type, true, {}});
  HitGroup& target = groups_[group];
  // Both trailing flags are set, so every new row starts checked and pending.
  for (const FileHit& file : result.files) target.rows.push_back({HitRow::Kind::File, file, {}, true, true});
  for (const RegistryHit& registry : result.registry)
    target.rows.push_back({HitRow::Kind::Registry, {}, registry, true, true});
  return group;
}

size_t HitTree::HitCount() const {
  size_t count = 0;
  // Counts file and registry rows alike, across all groups.
  for (const HitGroup& group : groups_) count += group.rows.size();
  return count;
}

}  // namespace spyware
