#include "common/registry/registry_value.h"

#include <cstring>
#include <vector>

namespace {

std::string withoutLeading(std::string text, char c) {
  text.erase(0, text.find_first_not_of(c) == std::string::npos ? text.size() : text.find_first_not_of(c));
  return text;
}

std::string withoutTrailing(std::string text, char c) {
  const size_t last = text.find_last_not_of(c);
  text.erase(last == std::string::npos ? 0 : last + 1);
  return text;
}

// The stored bytes as the object's value: 4 bytes for a number, the text up to its NUL.
bool fromData(const std::vector<uint8_t>& data, uint32_t* value) {
  if (data.size() != sizeof *value) return false;
  std::memcpy(value, data.data(), sizeof *value);
  return true;
}
bool fromData(const std::vector<uint8_t>& data, std::string* value) {
  const std::string text(data.begin(), data.end());
  *value = text.substr(0, text.find('\0'));
  return true;
}

long store(platform::HKEY key, const std::string& name, const uint32_t& value) {
  return platform::RegSetValueEx(key, name, platform::REG_DWORD, &value, sizeof value);
}
long store(platform::HKEY key, const std::string& name, const std::string& value) {
  return platform::RegSetValueEx(key, name, platform::REG_SZ, value.c_str(), value.size() + 1);
}

}  // namespace

template <typename Value>
CRegValue<Value>::CRegValue(const std::string& path, Value defaultValue, bool force, platform::HKEY root)
    : m_root(root), m_default(std::move(defaultValue)), m_force(force) {
  const std::string trimmed = withoutLeading(path, '\\');
  const size_t last = trimmed.rfind('\\');
  if (last == std::string::npos) {
    m_valueName = trimmed;
  } else {
    m_keyPath = withoutTrailing(trimmed.substr(0, last), '\\');
    m_valueName = withoutTrailing(withoutLeading(trimmed.substr(last + 1), '\\'), '\\');
  }
  Read();
}

template <typename Value>
Value CRegValue<Value>::Read() {
  platform::HKEY key = nullptr;
  if (platform::RegOpenKeyEx(m_root, m_keyPath, platform::KEY_READ, &key) != platform::ERROR_SUCCESS) return m_default;
  std::vector<uint8_t> data;
  Value stored{};
  const bool read =
      platform::RegQueryValueEx(key, m_valueName, nullptr, &data) == platform::ERROR_SUCCESS && fromData(data, &stored);
  platform::RegCloseKey(key);
  if (!read) return m_default;
  m_value = stored;
  m_succeeded = true;
  return m_value;
}

template <typename Value>
bool CRegValue<Value>::Write() {
  platform::HKEY key = nullptr;
  if (platform::RegCreateKeyEx(m_root, m_keyPath, platform::KEY_WRITE, &key) != platform::ERROR_SUCCESS) return false;
  const bool written = store(key, m_valueName, m_value) == platform::ERROR_SUCCESS;
  platform::RegCloseKey(key);
  if (written) m_succeeded = true;
  return written;
}

template <typename Value>
CRegValue<Value>& CRegValue<Value>::operator=(const Value& value) {
  if (value != m_value || m_force) {
    m_value = value;
    Write();
  }
  return *this;
}

template class CRegValue<uint32_t>;
template class CRegValue<std::string>;
