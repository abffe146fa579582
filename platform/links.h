#pragma once
// Removal of a symbolic link as a link. Windows removes a junction or a symbolic link itself and
// never what it leads to; deleteFile and removeDirectory (files.h) refuse a link that leaves its
// drive altogether, so work that must take such a link away (a wipe emptying a folder) comes here.
#include <string_view>

namespace platform {

// Removes the symbolic link the path names, one that stays inside its drive or one that leaves it;
// what it leads to is never looked at. ERROR_INVALID_PARAMETER when the path is not a link,
// ERROR_ACCESS_DENIED for a drive root, the link of one of the user's own folders (paths.h) or a
// path that goes through a link leaving its drive.
bool deleteLink(std::string_view path);

}  // namespace platform
