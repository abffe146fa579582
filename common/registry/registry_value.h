#pragma once
// Registry value objects: one value named by a path text ("Software\X\Name") under a root key,
// read when the object is made and written when it is assigned.
#include <cstdint>
#include <string>

#include "platform/registry.h"

// What the number and text values share; Value is uint32_t or std::string.
template <typename Value>
class CRegValue {
 public:
  // Leading backslashes are dropped; the key path is what comes before the last backslash
  // (trailing backslashes dropped), the value name what follows it. A path without a backslash
  // names a value of the root key itself.
  CRegValue(const std::string& path, Value defaultValue, bool force, platform::HKEY root);

  // The stored value, which also becomes the current one; the default when the key or the value
  // cannot be read (the current value then stays as it was).
  Value Read();
  // Writes the current value, creating the key when it is missing; true on success.
  bool Write();
  // A different value (or any value with the force flag) becomes current and is written.
  CRegValue& operator=(const Value& value);

  const Value& Current() const { return m_value; }
  // Set by the first successful read or write.
  bool Succeeded() const { return m_succeeded; }
  platform::HKEY Root() const { return m_root; }
  const std::string& KeyPath() const { return m_keyPath; }
  const std::string& ValueName() const { return m_valueName; }

 private:
  platform::HKEY m_root;
  std::string m_keyPath;
  std::string m_valueName;
  Value m_value{};
  Value m_default;
  bool m_succeeded = false;
  bool m_force;
};

// A number value (written as REG_DWORD); its current value is 0 until a read succeeds.
class CRegNumberValue : public CRegValue<uint32_t> {
 public:
  using CRegValue::CRegValue;
  using CRegValue::operator=;
};

// A text value (written as REG_SZ); its current value is empty until a read succeeds.
class CRegTextValue : public CRegValue<std::string> {
 public:
  using CRegValue::CRegValue;
  using CRegValue::operator=;
};
