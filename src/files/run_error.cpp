#include "files/run_error.h"

#include <cerrno>

#include "files/error_numbers.h"

const char* MessageForSystemError(int error_number) {
  switch (error_number) {
    case ENOENT:
    case ENOTDIR:
    case EBADNAME:
      return "File not found";
    case EACCES:
    case EPERM:
    case EEXIST:
    case EISDIR:
    case ELOOP:
      return "Path/File access error";
    case EROFS:
    case EBUSY:
    case ETXTBSY:
    case EWOULDBLOCK:
      return "Permission denied";
    case ENOMEDIUM:
      return "Disk not ready";
    case EMEDIUMTYPE:
    case EBADMSG:
    case EUCLEAN:
      return "Disk-media error";
    case ENODEV:
    case ENXIO:
      return "Device unavailable";
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return "Device fault";
    default:
      return "Device I/O error";
  }
}

RunError SystemRunError(Operation operation, int error_number) {
  return RunError{MessageForSystemError(error_number), operation, error_number};
}
