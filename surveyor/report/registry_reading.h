#pragma once
// How the collector reads the registry: keys opened for reading only, their subkeys and values in
// the registry's order, and registry data turned into the report's texts.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/registry.h"

namespace report {

struct RegistryData {
  uint32_t type = platform::REG_NONE;
  std::vector<uint8_t> bytes;  // as the platform passes them (strings as UTF-8 with their NULs)
};

struct NamedData {
  std::string name;
  RegistryData data;
};

// One key opened for reading, closed when the object goes. A key that cannot be opened reads as
// empty: no subkeys, no values.
class ReadKey {
 public:
  ReadKey(platform::HKEY root, const std::string& path);
  ~ReadKey();
  ReadKey(const ReadKey&) = delete;
  ReadKey& operator=(const ReadKey&) = delete;

  bool IsOpen() const { return key_ != nullptr; }
  std::vector<std::string> SubkeyNames() const;
  std::vector<NamedData> Values() const;
  // name "" is the default value; nullopt when it is missing.
  std::optional<RegistryData> Value(const std::string& name) const;

 private:
  platform::HKEY key_ = nullptr;
};

// The value name of root\path, or nullopt when the key or the value is missing.
std::optional<RegistryData> ReadValue(platform::HKEY root, const std::string& path, const std::string& name);

// A class's key and its in-process server's key below HKEY_CLASSES_ROOT: "CLSID\<id>" and
// "CLSID\<id>\InprocServer32".
std::string ClassKey(const std::string& classId);
std::string ClassServerKey(const std::string& classId);

// Registry data as the report writes it: a 32-bit number (either byte order) as "%d" of the stored
// bytes, a text, expandable text, link or multi-text as its first text (unexpanded), anything else
// as "".
std::string DataAsText(const RegistryData& data);
std::string DataAsText(const std::optional<RegistryData>& data);

// A 32-bit number (either byte order) as its stored bytes read in the machine's order; nullopt for
// other data.
std::optional<uint32_t> DataAsNumber(const RegistryData& data);

// The texts of a multi-text, up to the empty one that ends the list.
std::vector<std::string> MultiTexts(const RegistryData& data);

}  // namespace report
