#pragma once
// The record of env.conf, the settings file in InstallDir read by tunedesk, sentinel and refresher.
//
// The file holds eight lines `KEY = "value"` in a fixed order, CR LF between lines and none after the
// last. Reading goes through Boost.Program_options' configuration-file parser: a key outside the
// list, a line without "=" or a key given twice makes the load throw the parser's own exception.
#include <array>
#include <string>

class CEnvConfig {
 public:
  // `path` is a Windows path or an absolute host path. Loads at once (see Load).
  explicit CEnvConfig(std::string path);

  // Reads the file: a missing or unreadable file (a FIFO, a device or a folder included) gives eight
  // empty values; a malformed one throws the parser's exception. A "#" starts a comment, except
  // inside a value written between quotes, so what Save writes reads back whole. Double quotes at
  // either end of each value are stripped (a value's own quotes there too).
  void Load();
  // Rewrites the whole file from the values in memory, through a new file renamed over the old one.
  // False when it could not be written (platform::lastError() says why), or when a value holds a
  // line break, which the file cannot hold (ERROR_INVALID_PARAMETER): the file is then left as it
  // was, byte for byte. Callers that show nothing may ignore the answer.
  bool Save() const;

  const std::string& Path() const { return path_; }

  std::string GetCheck() const { return check_; }
  std::string GetEngineVer() const { return engineVer_; }
  std::string GetInit() const { return init_; }
  std::string GetOption() const { return option_; }
  std::string GetOriginalWallpaper() const { return originalWallpaper_; }
  std::string GetProgVer() const { return progVer_; }
  // PROG_VER up to its first "/" (the whole value when there is none): the part shown and compared.
  std::string GetProgVerBase() const;
  std::string GetWallpaper() const { return wallpaper_; }

  void SetCheck(const std::string& value) { check_ = value; }
  void SetEngineVer(const std::string& value) { engineVer_ = value; }
  void SetInit(const std::string& value) { init_ = value; }
  void SetOption(const std::string& value) { option_ = value; }
  void SetOriginalWallpaper(const std::string& value) { originalWallpaper_ = value; }
  void SetProgVer(const std::string& value) { progVer_ = value; }
  void SetWallpaper(const std::string& value) { wallpaper_ = value; }

  // The process-wide instance. Create forms the path InstallDir + "\" + fileName and loads it; a
  // load error reaches the caller and leaves no instance. Destroy frees it without saving.
  static CEnvConfig& CreateInstance(const std::string& installDir, const std::string& fileName);
  static void DestroyInstance();
  // The instance made by CreateInstance; throws std::logic_error when there is none.
  static CEnvConfig& Instance();
  static bool HasInstance();

 private:
  // The keys in the order the file lists them, each with the field that holds its value.
  struct KeyField {
    const char* key;
    std::string CEnvConfig::*field;
  };
  static const std::array<KeyField, 8> kKeys;

  std::string path_;
  std::string check_;
  std::string engineVer_;
  std::string init_;
  std::string option_;
  std::string originalWallpaper_;
  std::string progVer_;
  std::string start_;  // carried unchanged: read, kept and written back
  std::string wallpaper_;
};
