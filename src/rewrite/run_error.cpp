/*
 * Turns failures into RunError values. A system error number is stored and picks the message; a
 * condition is mapped to its nearest error number, which picks the message but is not stored.
 * ReportedNumber() repeats that mapping, so message and number agree. Messages are string
 * literals, so a RunError can be copied freely and owns nothing.
 */
#include "rewrite/run_error.h"

#include <cerrno>

#include "files/error_numbers.h"

namespace {

// The system error nearest to each condition: the fatal report has always shown its number and
// its message.
int NearestSystemError(Condition condition) {
  // Without a default label, compilers that check enum switches can point out a new condition that
  // has no number here.
  switch (condition) {
    case Condition::kNone:
      return 0;
    case Condition::kNameTooLong:
      return ENAMETOOLONG;
    case Condition::kAmbiguousName:
      return ENOTUNIQ;
    case Condition::kLinkLoop:
      return ELOOP;
    case Condition::kFolder:
      return EISDIR;
    case Condition::kNotRegular:
    case Condition::kNoBackupName:
    case Condition::kTheWorkFile:
      return EINVAL;
    case Condition::kOtherFileSystem:
      return EXDEV;
    case Condition::kBackupExists:
    case Condition::kNameTaken:
      return EEXIST;
    case Condition::kBitsKept:
      return EPERM;
    case Condition::kChangedByAnotherProgram:
    case Condition::kKeptBeingTaken:
      return EBUSY;
  }
  return 0;
}

}  // namespace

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
    // On Linux EAGAIN has this same value, so adding a case for it would not compile.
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

RunError ConditionRunError(Operation operation, Condition condition) {
  // system_error stays 0, so the condition alone tells the reason: kBackupExists maps to EEXIST,
  // giving "Path/File access error", and ReportedNumber() later returns EEXIST.
  return RunError{MessageForSystemError(NearestSystemError(condition)), operation, 0, condition};
}

int ReportedNumber(const RunError& error) {
  return error.condition == Condition::kNone ? error.system_error
                                             : NearestSystemError(error.condition);
}
