#pragma once
// One file of the update set, from its URL to its place: downloaded beside its target under the
// target's name followed by "_____", unpacked (a protected download) into that name followed by
// "+", checked, and renamed over the target. A file that fails any step leaves its target as it was.
#include <functional>
#include <stop_token>
#include <string>

#include "refresher/update/download_limits.h"
#include "refresher/update/version_list.h"

namespace update {

constexpr const char* kDownloadSuffix = "_____";
constexpr const char* kUnpackedSuffix = "+";
// Downloads are made without a proxy, under this agent, accepting anything.
constexpr const char* kDownloadAgent = "teskar agent";
constexpr const char* kDownloadAcceptHeader = "Accept: */*";

enum class FileOutcome {
  Pending,            // not done yet
  Installed,          // the target holds the new file
  Deferred,           // checked and waiting to replace a module once the window has closed
  DownloadFailed,     // no complete reply with a success status, too slow, longer than the list
                      // allows, or the file could not be written
  WrongPackedSize,    // the protected download's size is not the packed size
  NotUnpacked,        // the protected download cannot be deciphered
  WrongUnpackedSize,  // the unpacked file's size is not fsize
  WrongChecksum,      // the file's MD5 is not fmd5
  TargetKept,         // the target could not be replaced; the download waits beside it as "_____"
  Stopped,            // the run was asked to stop before this file was done
};

// Whether the entry counts as installed (recorded in the version database).
inline bool CountsAsInstalled(FileOutcome outcome) { return outcome == FileOutcome::Installed; }

// Upper-case hexadecimal MD5 of a file's content; empty when it cannot be read.
std::string FileMd5(const std::string& path);

// The modules that are replaced only after the window has closed: KOR.DLL, TRAY_KOR.DLL and
// TESKARSHELLEX.DLL, named without regard to case, as program files.
bool IsDeferredModule(const VersionEntry& entry);

struct PreparedFile {
  FileOutcome outcome = FileOutcome::Pending;  // Pending: path holds the checked new file
  std::string path;
};

// Percent of the expected size received so far (called only when that size is not 0).
using FileProgress = std::function<void(int percent)>;

// Downloads and checks the entry's file beside target, within the limits. On any failure nothing
// is left beside the target.
PreparedFile PrepareFile(const VersionEntry& entry, const std::string& target, const DownloadLimits& limits,
                         std::stop_token stop, const FileProgress& progress);

// Whether a folder between InstallDir and the target is a symbolic link. The updater writes through
// none: a link may lead out of InstallDir, anywhere on the machine.
bool PassesThroughLink(const std::string& installDir, const std::string& target);

// Removes what a run that was ended midway left beside the files of InstallDir (downloads and
// unpacked files under the suffixes above), in every folder below it but those behind links.
void RemoveLeftovers(const std::string& installDir);

// Renames the prepared file over the target, with the target's permissions, so that a program stays
// startable; a new program file (type File) takes those of the suite's programs. When that fails
// the target keeps its content and the new file is left beside it under the download name
// (target + "_____"): TargetKept.
FileOutcome PlaceFile(const std::string& prepared, const std::string& target, EntryType type);

}  // namespace update
