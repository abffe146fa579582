#pragma once
// One registry hive in memory, read from and written to Wine's text hive format
// ("WINE REGISTRY Version 2"). A hive written by Wine and saved again unchanged is byte-identical:
// names and strings stay UTF-16, unknown value types stay as their bytes, key times are kept.
// Loading reads every line (a damaged line is found at once) but builds the keys only: a key's
// values stay the lines of the file until something asks for them, and a key whose values were
// never asked for is saved by copying those lines. So one change to a large hive costs about a
// copy of its text, not the building and writing of every value.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::hive {

// Key times are FILETIMEs: 100-nanosecond ticks since 1601-01-01.
constexpr uint64_t kTicksPerSecond = 10'000'000;
constexpr uint64_t kTicksFrom1601To1970 = 116'444'736'000'000'000;
uint64_t currentFileTime();

struct Value {
  std::u16string name;  // empty: the key's default value
  uint32_t type = 0;
  std::vector<uint8_t> data;  // as stored: strings are UTF-16LE with their NUL
};

class Key {
 public:
  explicit Key(std::u16string name, Key* parent = nullptr, uint64_t modified = 0)
      : name_(std::move(name)), parent_(parent), modified_(modified) {}
  // Takes the subtree apart level by level: a hive may hold keys nested far deeper than the stack
  // could follow.
  ~Key();
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;

  const std::u16string& name() const { return name_; }
  Key* parent() const { return parent_; }
  uint64_t modified() const { return modified_; }
  void setModified(uint64_t fileTime) { modified_ = fileTime; }

  const std::optional<std::u16string>& className() const;
  void setClassName(std::optional<std::u16string> className) { rare().className = std::move(className); }
  // A symbolic link: its value "SymbolicLinkValue" (REG_LINK) names the target.
  bool isLink() const { return rare_ && rare_->isLink; }
  void setLink(bool isLink) { rare().isLink = isLink; }
  // Option lines ("#...") of later formats, written back as they were read.
  std::vector<std::string>& unknownOptions() { return rare().unknownOptions; }
  const std::vector<std::string>& unknownOptions() const;

  // Subkeys and values are kept sorted in registry order; look-ups ignore case.
  const std::vector<std::unique_ptr<Key>>& subkeys() const { return subkeys_; }
  const std::vector<Value>& values() const {
    if (!valueLines_.empty()) parseValueLines();
    return values_ ? *values_ : kNoValues;
  }
  bool hasValues() const { return !valueLines_.empty() || (values_ && !values_->empty()); }
  // The lines of hive text that hold the values while none was asked for (empty after): sound
  // lines, each ending in a line feed but the last. The text must outlive the key (Hive keeps it).
  std::string_view valueLines() const { return valueLines_; }
  void setValueLines(std::string_view lines) { valueLines_ = lines; }
  Key* findSubkey(std::u16string_view name) const;
  // The subkey of that name, created (with the given time) when missing.
  Key* addSubkey(std::u16string_view name, uint64_t modified, bool* created = nullptr);
  // Removes a direct subkey with everything below it.
  void removeSubkey(const Key* subkey);

  const Value* findValue(std::u16string_view name) const;
  // False when the value already held exactly this type and data (nothing changed).
  bool setValue(std::u16string_view name, uint32_t type, std::vector<uint8_t> data);
  bool deleteValue(std::u16string_view name);

 private:
  size_t subkeySlot(std::u16string_view name) const;  // first position not ordered before name
  size_t valueSlot(std::u16string_view name) const;
  void parseValueLines() const;

  // What few keys carry, apart: a large hive holds hundreds of thousands of keys.
  struct Rare {
    std::optional<std::u16string> className;
    bool isLink = false;
    std::vector<std::string> unknownOptions;
  };
  Rare& rare();

  std::u16string name_;
  Key* parent_;
  uint64_t modified_;
  std::unique_ptr<Rare> rare_;
  std::vector<std::unique_ptr<Key>> subkeys_;
  // Apart, and only once there are values: most keys of a large hive keep their value lines.
  static const std::vector<Value> kNoValues;
  mutable std::unique_ptr<std::vector<Value>> values_;
  mutable std::string_view valueLines_;
};

// A line of a hive file that could not be understood.
struct LoadProblem {
  size_t line;
  std::string text;
};

class Hive {
 public:
  // An empty hive whose header names the registry path it holds ("REGISTRY\\Machine").
  explicit Hive(std::u16string_view relativeTo = u"");

  Key& root() { return *root_; }
  const Key& root() const { return *root_; }

  // Replaces the content with the hive text, which the hive keeps. Lines that cannot be understood
  // are skipped and listed; without the format's first line nothing is loaded and false is returned.
  bool load(std::string text, std::vector<LoadProblem>* problems, uint64_t loadTime);
  std::string save() const;
  // The same text in pieces, in order, for a writer that streams it.
  void save(const std::function<void(std::string_view piece)>& write) const;

 private:
  std::string text_;    // the text loaded: the value lines of keys not yet parsed lie in it
  std::string header_;  // every line before the first key, kept as read
  std::unique_ptr<Key> root_;
};

}  // namespace platform::hive
