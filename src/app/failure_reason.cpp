#include "app/failure_reason.h"

#include <cerrno>
#include <cstring>

#include "files/error_numbers.h"
#include "rewrite/work_file_name.h"
#include "text/text_part.h"

namespace {

// A name from disk, to be written as part of the line.
struct FileName {
  std::string_view text;
};

ReasonLine& operator<<(ReasonLine& line, FileName name) {
  line.AppendName(name.text);
  return line;
}

FileName Name(const char* name) { return {name == nullptr ? "" : name}; }

FileName FolderName(const char* folder) {
  const FileName name = Name(folder);
  return name.text == "." ? FileName{"the current folder"} : name;
}

// The system's own words for an error number; the program sets no locale, so they are the
// C library's untranslated texts, which need no memory. Where a C library has no words for a
// number the program meets (Windows' lacks these), the GNU C library's, so that every
// platform says the same.
std::string_view SystemText(int error) {
  switch (error) {
    case ELOOP:
      return "Too many levels of symbolic links";
    case ENAMETOOLONG:
      return "File name too long";
    case ENOTUNIQ:
      return "Name not unique on network";
    case EDQUOT:
      return "Disk quota exceeded";
    case ENOMEDIUM:
      return "No medium found";
    case EMEDIUMTYPE:
      return "Wrong medium type";
    case EUCLEAN:
      return "Structure needs cleaning";
    case EWOULDBLOCK:
      return "Resource temporarily unavailable";
    case EBADNAME:
      return "Invalid file name";
    default:
      return std::strerror(error);
  }
}

// The name a reason line begins with.
enum class Subject { kNone, kDirectory, kBackup, kWork, kFolder };

// What a row answers for: error numbers that mean the same to the user, or a condition the
// rewrite found, or both; neither: any failure.
struct Numbers {
  int listed[3];
  Condition condition = Condition::kNone;

  constexpr bool Match(const RunError& error) const {
    if (listed[0] == 0 && condition == Condition::kNone) return true;
    if (error.condition != Condition::kNone) return error.condition == condition;
    for (const int each : listed) {
      if (each != 0 && each == error.system_error) return true;
    }
    return false;
  }
};

constexpr Numbers Is(int number, int same = 0, int also = 0) { return {{number, same, also}}; }
constexpr Numbers When(Condition condition, int or_number = 0) {
  return {{or_number, 0, 0}, condition};
}

constexpr Numbers kAny{};
constexpr Numbers kFull = Is(ENOSPC, EDQUOT, EFBIG);
// Another program holds the file so that its name may not move (Windows' sharing).
constexpr Numbers kHeld = Is(EWOULDBLOCK);
// The lock that the program's runs take is held, by one of them or by another program that
// takes such locks too: which, cannot be told.
constexpr Numbers kLocked = Is(EWOULDBLOCK);
// Another program holds a record lock for writing: the runs take none without the first lock.
constexpr Numbers kRecordLocked = Is(EACCES);
// The data written is the program's own, always at a valid address, so a write or flush that
// gives EFAULT was refused by the file system: an NFS client has been seen to say so of a
// full disk on the server, but it need not be that.
constexpr Numbers kRefused = Is(EFAULT);

// One reason: the first name, what befell it, and after a colon what to do or why, where
// there is something to say. In the words, {why} stands for the system's own words (for a
// condition, those of the system error nearest to it), and {directory} and {backup} for those
// names.
struct Reason {
  Operation operation;
  Numbers errors;
  Subject first;
  std::string_view words;
  std::string_view advice = "";
  // Only where an earlier run left a backup name.
  bool with_backup = false;
};

constexpr std::string_view kMakeRoom = "make room on the current folder's disk";
constexpr std::string_view kLockedWords =
    " is in use by another run of quorvelt or another program";
constexpr std::string_view kWaitForIt = "wait until it has ended and sort again";
constexpr std::string_view kRecordLockedWords = " is locked for writing by another program";
constexpr std::string_view kCloseIt = "close it there and sort again";
constexpr std::string_view kRefusedWords =
    " could not be written (the file system refused the data; is its disk full?)";
constexpr std::string_view kGoneAdvice = "another program moved or removed it during the sort";

using enum Operation;
using enum Subject;

// Read top to bottom: the first row for the operation whose numbers match says the reason.
constexpr Reason kReasons[] = {
    {kResolveName, When(Condition::kAmbiguousName), kDirectory,
     ": more than one file has this name in another letter case", "give the name as it is on disk"},
    {kResolveName, When(Condition::kLinkLoop, ELOOP), kDirectory, ": {why}",
     "the symbolic links lead round in a circle"},
    {kResolveName, kAny, kDirectory, ": {why}"},
    {kRefuseWorkFile, kAny, kDirectory, " is the work file itself",
     "give it another name to sort it"},
    {kOpenDirectory, When(Condition::kFolder, EISDIR), kDirectory, " is a folder",
     "name the directory file in it"},
    {kOpenDirectory, When(Condition::kNotRegular), kDirectory,
     " is not a regular file (a device, FIFO or socket)"},
    {kOpenDirectory, Is(EBADNAME), kDirectory, " is not a valid file name",
     "a name holds none of \" * ? < > | and ends in no folder separator"},
    {kOpenDirectory, kHeld, kDirectory, " is in use by another program",
     "close it there and sort again"},
    {kOpenDirectory, Is(ENOENT), kDirectory, ": {why}, but {backup} exists",
     "an interrupted run left the file under that name; rename it to {directory} to put it back",
     true},
    {kOpenDirectory, kAny, kDirectory, ": {why}"},
    // Windows' sharing, which only another program asks for.
    {kOpenWork, kHeld, kWork, " is in use by another program", kCloseIt},
    {kOpenWork, When(Condition::kKeptBeingTaken), kWork,
     " kept being taken by another run of quorvelt or another program", kWaitForIt},
    {kOpenWork, kAny, kWork, ": {why}", "the work file is made in the current folder"},
    {kOpenLeftOver, kHeld, kWork, " is in use by another program", kCloseIt},
    {kOpenLeftOver, kAny, kWork, ": {why}", "the work file is made in the current folder"},
    {kCheckFileSystem, kAny, kDirectory, " is on another file system than the current folder",
     "run quorvelt from the file's own folder"},
    {kMakeBackupName, When(Condition::kNoBackupName), kDirectory,
     ": the name has no '.', so there is no backup name for it"},
    {kMakeBackupName, kAny, kDirectory, ": {why}"},
    {kFindBackup, When(Condition::kBackupExists), kBackup, " exists (a backup from an earlier run)",
     "remove or rename it to sort again"},
    {kFindBackup, kAny, kFolder, ": {why}",
     "the folder must be readable, to look for an earlier backup"},
    {kBackupRename, kHeld, kDirectory, " is in use by another program",
     "close it there and sort again"},
    {kBackupRename, When(Condition::kBackupExists, EEXIST), kBackup,
     " exists (a backup from an earlier run)", "remove or rename it to sort again"},
    {kBackupRename, kAny, kBackup, ": {why}"},
    {kRemoveStaleBackup, kAny, kBackup, ": {why}",
     "it is a second name of {directory} that an interrupted run left: remove it"},
    {kLockDirectory, kLocked, kDirectory, kLockedWords, kWaitForIt},
    {kLockDirectory, kRecordLocked, kDirectory, kRecordLockedWords, kCloseIt},
    {kLockDirectory, kAny, kDirectory, ": {why}", "the file could not be locked for the sort"},
    {kNameChanged, kAny, kDirectory, " was changed by another program during the sort",
     "it is left as that program made it; run quorvelt again to sort it"},
    {kDirectoryGone, kAny, kDirectory, ": {why}", kGoneAdvice},
    {kBackupGone, kAny, kBackup, ": {why}", kGoneAdvice},
    {kWorkGone, kAny, kWork, ": {why}", kGoneAdvice},
    {kLockLeftOver, kLocked, kWork, kLockedWords, kWaitForIt},
    {kLockLeftOver, kRecordLocked, kWork, kRecordLockedWords, kCloseIt},
    {kLockLeftOver, kAny, kWork, ": {why}",
     "the file left under the work file's name could not be locked, to tell whether a run holds "
     "it"},
    {kRemoveLeftOver, kAny, kWork, ": {why}",
     "no run holds this left-over work file, but it could not be removed; remove it and sort "
     "again"},
    {kCopyAttributes, kAny, kWork, ": {why}",
     "the access rules of {directory} could not be given to the sorted file"},
    {kFinalRename, kHeld, kDirectory, " is in use by another program",
     "close it there and sort again"},
    {kFinalRename, kAny, kDirectory, ": {why}"},
    // A range of it locked by another program (Windows' byte-range locks).
    {kReadDirectory, kHeld, kDirectory, " is in use by another program", kCloseIt},
    {kReadDirectory, kAny, kDirectory, ": {why}"},
    {kCloseDirectory, kAny, kDirectory, ": {why}"},
    {kWriteWork, kFull, kWork, ": {why}", kMakeRoom},
    {kWriteWork, kRefused, kWork, kRefusedWords},
    {kWriteWork, kAny, kWork, ": {why}"},
    {kSetPermissions, kFull, kWork, ": {why}", kMakeRoom},
    {kSetPermissions, kAny, kWork, ": {why}"},
    {kSyncWork, kFull, kWork, ": {why}", kMakeRoom},
    {kSyncWork, kRefused, kWork, kRefusedWords},
    {kSyncWork, kAny, kWork, ": {why}"},
    {kCloseWork, kFull, kWork, ": {why}", kMakeRoom},
    {kCloseWork, kAny, kWork, ": {why}"},
    {kDeleteWork, kFull, kWork, ": {why}", kMakeRoom},
    {kDeleteWork, kAny, kWork, ": {why}"},
    {kSyncFolder, kAny, kFolder, ": {why}"},
    {kRestoreBackup, kAny, kBackup, ": {why}"},
    {kUnexpected, kAny, kNone, "{why}"},
};

// What a reason's words are filled in with.
struct ReasonParts {
  FileName directory;
  FileName backup;
  FileName folder;
  std::string_view why;
};

void WriteSubject(ReasonLine& line, Subject subject, const ReasonParts& parts) {
  switch (subject) {
    case Subject::kNone:
      return;
    case Subject::kDirectory:
      line << parts.directory;
      return;
    case Subject::kBackup:
      line << parts.backup;
      return;
    case Subject::kWork:
      line << std::string_view(TEMP_FILE_NAME);
      return;
    case Subject::kFolder:
      line << parts.folder;
      return;
  }
}

// The words with their {why}, {directory} and {backup} filled in.
void WriteWords(ReasonLine& line, std::string_view words, const ReasonParts& parts) {
  while (!words.empty()) {
    const std::size_t open = words.find('{');
    line << words.substr(0, open);
    if (open == std::string_view::npos) return;
    const std::size_t close = words.find('}', open);
    const std::string_view key = TextPart(words, open + 1, close - open - 1);
    if (key == "why") line << parts.why;
    if (key == "directory") line << parts.directory;
    if (key == "backup") line << parts.backup;
    words.remove_prefix(close == std::string_view::npos ? words.size() : close + 1);
  }
}

void WriteReason(ReasonLine& line, const RunError& error, const RewriteNames& names,
                 std::string_view given_name) {
  const FileName directory = Name(names.directory());
  const ReasonParts parts{directory.text.empty() ? FileName{given_name} : directory,
                          Name(names.shown_backup()), FolderName(names.shown_folder()),
                          SystemText(ReportedNumber(error))};
  for (const Reason& reason : kReasons) {
    if (reason.operation != error.operation || !reason.errors.Match(error)) continue;
    if (reason.with_backup && names.shown_backup() == nullptr) continue;
    WriteSubject(line, reason.first, parts);
    WriteWords(line, reason.words, parts);
    if (!reason.advice.empty()) {
      line << ": ";
      WriteWords(line, reason.advice, parts);
    }
    return;
  }
  line << parts.why;
}

}  // namespace

std::string_view FailureReason(const RunError& error, const RewriteNames& names,
                               std::string_view given_name, ReasonLine& line) {
  line.Clear();
  line << "quorvelt: ";
  WriteReason(line, error, names, given_name);
  return line.End();
}
