#include "files/file_errors_win32.h"

#include "files/error_numbers.h"

namespace {

// Not named by every set of Windows headers.
constexpr DWORD kDiskQuotaExceeded = 1295;

}  // namespace

int ErrorNumberOf(DWORD windows_error) {
  switch (windows_error) {
    case ERROR_SUCCESS:
      return 0;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_INVALID_DRIVE:
    case ERROR_DIRECTORY:
      return ENOENT;
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
      return EBADNAME;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_ACCESS_DENIED:
    case ERROR_PRIVILEGE_NOT_HELD:
    case ERROR_CANNOT_MAKE:
      return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return EWOULDBLOCK;
    case ERROR_WRITE_PROTECT:
      return EROFS;
    case ERROR_NOT_READY:
      return ENOMEDIUM;
    case ERROR_CRC:
    case ERROR_SECTOR_NOT_FOUND:
    case ERROR_FILE_CORRUPT:
    case ERROR_DISK_CORRUPT:
      return EBADMSG;
    case ERROR_WRONG_DISK:
    case ERROR_UNRECOGNIZED_MEDIA:
      return EMEDIUMTYPE;
    case ERROR_DEV_NOT_EXIST:
    case ERROR_DEVICE_NOT_CONNECTED:
      return ENODEV;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case kDiskQuotaExceeded:
      return EDQUOT;
    case ERROR_FILE_TOO_LARGE:
      return EFBIG;
    case ERROR_NOT_SAME_DEVICE:
      return EXDEV;
    case ERROR_TOO_MANY_LINKS:
      return EMLINK;
    case ERROR_NOT_SUPPORTED:
    case ERROR_INVALID_FUNCTION:
      return EOPNOTSUPP;
    case ERROR_CANT_RESOLVE_FILENAME:
      return ELOOP;
    default:
      return EIO;
  }
}

int LinkErrorNumberOf(DWORD windows_error) {
  switch (windows_error) {
    // A volume without second names (FAT, exFAT) refuses in one of these ways, by driver;
    // Wine's answer there is access denied. A folder that may not be written to refuses the
    // rename that takes the link's place just the same.
    case ERROR_INVALID_FUNCTION:
    case ERROR_NOT_SUPPORTED:
      return EOPNOTSUPP;
    case ERROR_ACCESS_DENIED:
      return EPERM;
    default:
      return ErrorNumberOf(windows_error);
  }
}
