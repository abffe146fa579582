/*
 * Implements RegistryValue for numbers and texts: overloads of fromData and store chosen by the
 * value type turn registry bytes into the value and back. The constructor splits the path and
 * reads once. The two explicit instantiations at the end are the only Value types that link.
 */
#include "common/registry/registry_value.h"

#include <cstring>
#include <vector>

namespace {

std::string withoutLeading(std::string text, char c) {
  // A text made only of c is erased whole, so "\\\\" becomes empty.
  text.erase(0, text.find_first_not_of(c) == std::string::npos ? text.size() : text.find_first_not_of(c));
  return text;
}

std::string withoutTrailing(std::string text, char c) {
  const size_t last = text.find_last_not_of(c);
  // A text made only of c becomes empty, because erase starts at 0.
  text.erase(last == std::string::npos ? 0 : last + 1);
  return text;
}

// The stored bytes as the object's value: 4 bytes for a number, the text up to its NUL.
bool fromData(const std::vector<uint8_t>& data, uint32_t* value) {
  // Data of any size other than 4 bytes is refused, so Read falls back to the default.
  if (data.size() != sizeof *value) return false;
  std::memcpy(value, data.data(), sizeof *value);
  return true;
}
bool fromData(const std::vector<uint8_t>& data, std::string* value) {
  // Text is cut at its first NUL; data without one is kept whole.
  const std::string text(data.begin(), data.end());
  *value = text.substr(0, text.find('\0'));
  return true;
}

long store(platform::HKEY key, const std::string& name, const uint32_t& value) {
  return platform::RegSetValueEx(key, name, platform::REG_DWORD, &value, sizeof value);
}
long store(platform::HKEY key, const std::string& name, const std::string& value) {
  // The size counts the terminating NUL, as REG_SZ data carries it.
  return platform::RegSetValueEx(key, name, platform::REG_SZ, value.c_str(), value.size() + 1);
}

}  // namespace

template <typename Value>
RegistryValue<Value>::RegistryValue(const std::string& path, Value defaultValue, bool force, platform::HKEY root)
    : root_(root), default_(std::move(defaultValue)), force_(force) {
  // "\\Software\\X\\Name" gives key "Software\\X" and value "Name"; "Software\\X\\" gives key
  // "Software\\X" and an empty value name.
  const std::string trimmed = withoutLeading(path, '\\');
  const size_t last = trimmed.rfind('\\');
  if (last == std::string::npos) {
    valueName_ = trimmed;
  } else {
    keyPath_ = withoutTrailing(trimmed.substr(0, last), '\\');
    valueName_ = withoutTrailing(withoutLeading(trimmed.substr(last + 1), '\\'), '\\');
  }
  // The result is dropped: on failure the current value stays as Value{} and Succeeded stays
  // false.
  Read();
}

template <typename Value>
Value RegistryValue<Value>::Read() {
  platform::HKEY key = nullptr;
  if (platform::RegOpenKeyEx(root_, keyPath_, platform::KEY_READ, &key) != platform::ERROR_SUCCESS) return default_;
  std::vector<uint8_t> data;
  Value stored{};
  const bool read =
      platform::RegQueryValueEx(key, valueName_, nullptr, &data) == platform::ERROR_SUCCESS && fromData(data, &stored);
  platform::RegCloseKey(key);
  if (!read) return default_;
  value_ = stored;
  succeeded_ = true;
  return value_;
}

template <typename Value>
bool RegistryValue<Value>::Write() {
  platform::HKEY key = nullptr;
  if (platform::RegCreateKeyEx(root_, keyPath_, platform::KEY_WRITE, &key) != platform::ERROR_SUCCESS) return false;
  const bool written = store(key, valueName_, value_) == platform::ERROR_SUCCESS;
  platform::RegCloseKey(key);
  if (written) succeeded_ = true;
  return written;
}

template <typename Value>
RegistryValue<Value>& RegistryValue<Value>::operator=(const Value& value) {
  // The value becomes current even when Write fails, and the outcome of Write is not returned.
  if (value != value_ || force_) {
    value_ = value;
    Write();
  }
  return *this;
}

template class RegistryValue<uint32_t>;
template class RegistryValue<std::string>;
