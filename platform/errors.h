/*
 * Names the Win32 error codes as long constants, the values lastError() holds and the ones the
 * file code maps each errno onto.
 */
#pragma once
// The Win32 error numbers the platform answers with (lastError(), the registry's and the services'
// return values), each defined once. Callers compare against these names, never against numbers.
namespace platform {

constexpr long ERROR_SUCCESS = 0;
constexpr long ERROR_INVALID_FUNCTION = 1;
// Chosen when the missing entry's parent folder exists; ERROR_PATH_NOT_FOUND when that folder is
// missing too.
constexpr long ERROR_FILE_NOT_FOUND = 2;
constexpr long ERROR_PATH_NOT_FOUND = 3;
// What EACCES, EPERM, EROFS and EISDIR all become, and the answer to changing a link that leaves
// its drive.
constexpr long ERROR_ACCESS_DENIED = 5;
constexpr long ERROR_INVALID_HANDLE = 6;
constexpr long ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr long ERROR_NOT_SAME_DEVICE = 17;
constexpr long ERROR_NO_MORE_FILES = 18;
constexpr long ERROR_WRITE_FAULT = 29;
constexpr long ERROR_READ_FAULT = 30;
// The answer for any errno that errorOfErrno does not name.
constexpr long ERROR_GEN_FAILURE = 31;
// From EBUSY, ETXTBSY or EWOULDBLOCK, and whenever a flock on the file is refused.
constexpr long ERROR_SHARING_VIOLATION = 32;
constexpr long ERROR_HANDLE_EOF = 38;
constexpr long ERROR_FILE_EXISTS = 80;
constexpr long ERROR_INVALID_PARAMETER = 87;
constexpr long ERROR_DISK_FULL = 112;
constexpr long ERROR_INSUFFICIENT_BUFFER = 122;
constexpr long ERROR_INVALID_NAME = 123;
constexpr long ERROR_MOD_NOT_FOUND = 126;
constexpr long ERROR_PROC_NOT_FOUND = 127;
constexpr long ERROR_DIR_NOT_EMPTY = 145;
constexpr long ERROR_BAD_PATHNAME = 161;
// An open with an "always" disposition sets it even on success when the file was already there.
constexpr long ERROR_ALREADY_EXISTS = 183;
constexpr long ERROR_BAD_EXE_FORMAT = 193;
constexpr long ERROR_FILENAME_EXCED_RANGE = 206;
constexpr long ERROR_BAD_FILE_TYPE = 222;
constexpr long ERROR_MORE_DATA = 234;
constexpr long ERROR_NO_MORE_ITEMS = 259;
constexpr long ERROR_DIRECTORY = 267;
constexpr long ERROR_NOT_OWNER = 288;
constexpr long ERROR_BADDB = 1009;
constexpr long ERROR_REGISTRY_IO_FAILED = 1016;
constexpr long ERROR_KEY_DELETED = 1018;
constexpr long ERROR_SERVICE_REQUEST_TIMEOUT = 1053;
constexpr long ERROR_SERVICE_ALREADY_RUNNING = 1056;
constexpr long ERROR_SERVICE_DISABLED = 1058;
constexpr long ERROR_SERVICE_DOES_NOT_EXIST = 1060;
constexpr long ERROR_SERVICE_CANNOT_ACCEPT_CTRL = 1061;
constexpr long ERROR_SERVICE_NOT_ACTIVE = 1062;
constexpr long ERROR_SERVICE_MARKED_FOR_DELETE = 1072;
constexpr long ERROR_SERVICE_EXISTS = 1073;
constexpr long ERROR_NO_ASSOCIATION = 1155;
constexpr long ERROR_INVALID_WINDOW_HANDLE = 1400;
constexpr long ERROR_NOT_ENOUGH_QUOTA = 1816;
// From ELOOP; openWalkedFile reads it as a name that became a link, and opens again along the
// whole path.
constexpr long ERROR_CANT_RESOLVE_FILENAME = 1921;

}  // namespace platform
