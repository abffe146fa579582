#pragma once
// The toolkit's own words (the buttons of message boxes, the file dialog, the menus of text boxes)
// in the language of the suite's module, from the toolkit's translations installed on the host
// (Debian's qt6-translations-l10n). Without them the toolkit speaks English; nothing else changes.
namespace common {

// Loads the translations for the module's locale into the application, once, and makes that locale
// the application's; false when they are not installed.
bool InstallQtTranslations();

}  // namespace common
