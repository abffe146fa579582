#pragma once
// Registry value objects: one value named by a path text ("Software\X\Name") under a root key,
// read when the object is made and written when it is assigned.
#include <cstdint>
#include <string>

#include "platform/registry.h"

// What the number and text values share; Value is uint32_t or std::string.
template <typename Value>
class RegistryValue {
 public:
  // Leading backslashes are dropped; the key path is what comes before the last backslash
  // (trailing backslashes dropped), the value name what follows it. A path without a backslash
  // names a value of the root key itself.
  RegistryValue(const std::string& path, Value defaultValue, bool force, platform::HKEY root);

  // The stored value, which also becomes the current one; the default when the key or the value
  // cannot be read (the current value then stays as it was).
  Value Read();
  // Writes the current value, creating the key when it is missing; true on success.
  bool Write();
  // A different value (or any value with the force flag) becomes current and is written.
  RegistryValue& operator=(const Value& value);

  const Value& Current() const { return value_; }
  // Set by the first successful read or write.
  bool Succeeded() const { return succeeded_; }
  platform::HKEY Root() const { return root_; }
  const std::string& KeyPath() const { return keyPath_; }
  const std::string& ValueName() const { return valueName_; }

 private:
  platform::HKEY root_;
  std::string keyPath_;
  std::string valueName_;
  Value value_{};
  Value default_;
  bool succeeded_ = false;
  bool force_;
};

// A number value (written as REG_DWORD); its current value is 0 until a read succeeds.
class CRegNumberValue : public RegistryValue<uint32_t> {
 public:
  using RegistryValue::RegistryValue;
  using RegistryValue::operator=;
};

// A text value (written as REG_SZ); its current value is empty until a read succeeds.
class CRegTextValue : public RegistryValue<std::string> {
 public:
  using RegistryValue::RegistryValue;
  using RegistryValue::operator=;
};
