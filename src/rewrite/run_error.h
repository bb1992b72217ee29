#pragma once

#include <cstdint>

// The operations of a rewrite, each for one step, that a RunError names as the place where it
// arose. Their codes form the first half of the location in the fatal report, so keep the
// values stable.
enum class Operation : std::uint16_t {
  kResolveName = 0x0001,
  kOpenDirectory = 0x0002,
  // Making the work file under its name.
  kOpenWork = 0x0003,
  kReadDirectory = 0x0004,
  kWriteWork = 0x0005,
  kCloseDirectory = 0x0006,
  kMakeBackupName = 0x0007,
  kBackupRename = 0x0008,
  kSetPermissions = 0x0009,
  kSyncWork = 0x000A,
  kCloseWork = 0x000B,
  kFinalRename = 0x000C,
  kSyncFolder = 0x000D,
  kRestoreBackup = 0x000E,
  kDeleteWork = 0x000F,
  kRefuseWorkFile = 0x0010,
  kCheckFileSystem = 0x0011,
  kUnexpected = 0x0012,
  kFindBackup = 0x0013,
  kRemoveStaleBackup = 0x0014,
  kCopyAttributes = 0x0015,
  kLockDirectory = 0x0016,
  kNameChanged = 0x0017,
  // A file found under the work file's name, before the work file is made: its lock, which
  // tells whether a run or another program holds it, and its removal.
  kLockLeftOver = 0x0018,
  kRemoveLeftOver = 0x0019,
  // A name the rewrite relies on reached no file when it was used: another program moved or
  // removed the file, which these tell apart.
  kDirectoryGone = 0x001A,
  kBackupGone = 0x001B,
  kWorkGone = 0x001C,
  // The opening of a file found under the work file's name, to lock it.
  kOpenLeftOver = 0x001D,
};

// What the rewrite found where no system call failed: a state of the files, not an error
// number.
enum class Condition : std::uint8_t {
  kNone,
  // A name longer than any the system takes, which does not fit the run's storage.
  kNameTooLong,
  // Several entries of a folder match a component in other letter cases, none exactly.
  kAmbiguousName,
  // More symbolic links one after another than the system itself follows.
  kLinkLoop,
  kFolder,
  // A device, FIFO or socket.
  kNotRegular,
  // The name's last component holds no ".", so it has no backup name.
  kNoBackupName,
  kTheWorkFile,
  kOtherFileSystem,
  // A file of the backup name that this run may not take over.
  kBackupExists,
  // Another file holds by now a name that this run was to take back.
  kNameTaken,
  // A mount that keeps bits of its own: the work file cannot be made as private as asked.
  kBitsKept,
  // Another program changed a name or the bytes this run relies on.
  kChangedByAnotherProgram,
  // Each try found the name taken again, by runs or by other programs.
  kKeptBeingTaken,
};

// What a failing operation raises instead of returning a status: the message the user may be
// shown, where it happened, and why: the system's error number, or else a condition.
struct RunError {
  const char* message = "";
  Operation operation = Operation::kUnexpected;
  int system_error = 0;
  Condition condition = Condition::kNone;
};

// The message for a system error number, in the words the program uses for file trouble.
const char* MessageForSystemError(int error_number);

// A RunError for a failed system call, from its error number.
RunError SystemRunError(Operation operation, int error_number);

// A RunError for a condition the rewrite found.
RunError ConditionRunError(Operation operation, Condition condition);

// The number the fatal report shows after the operation: the system's error number, or for a
// condition the one the report has always shown for it (the nearest system error's), so that
// a location noted down keeps its meaning.
int ReportedNumber(const RunError& error);

// What a step that can fail gives back: nothing, or the RunError that ended it. Plain data, so
// that failing needs neither the heap nor an exception.
class [[nodiscard]] Status {
 public:
  constexpr Status() = default;
  constexpr Status(RunError error)
      : error_(error), failed_(true) {}  // NOLINT: a failure is a Status

  constexpr bool ok() const { return !failed_; }
  constexpr const RunError& error() const { return error_; }

 private:
  RunError error_{};
  bool failed_ = false;
};

// The Status of a system call that gave the error number (0 for success) in an operation.
inline Status StatusOf(Operation operation, int error_number) {
  if (error_number == 0) return Status();
  return SystemRunError(operation, error_number);
}
