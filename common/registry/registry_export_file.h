#pragma once
// Registry export files (REGEDIT4) of the suite's backups, imported again with regedit.exe /s.
#include <string>

// Appends the subtree at rootName\subPath (the whole root when subPath is empty) to the export
// file at filePath (a Windows path; created with its "REGEDIT4" line when missing or empty).
// Names and strings are escaped as the importer needs (\\ \" \r \n). A root name that is not
// one of the exact HKEY_... names exports nothing. When the file cannot be opened or written,
// an information box (texts 5102 and 5103) says so. The fourth text is not used.
void ExportRegistryKey(const std::string& rootName, const std::string& subPath, const std::string& filePath,
                       const std::string& unused);

// The same append without a message box, for engines that report on their own (a worker thread must
// not open a box): false when the file cannot be opened or written.
bool AppendRegistryKeyExport(const std::string& rootName, const std::string& subPath, const std::string& filePath);
