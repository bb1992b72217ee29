#include "app/failure_reason.h"

#include <cerrno>
#include <cstring>

#include "files/error_numbers.h"
#include "files/name_separator.h"
#include "files/path_text.h"
#include "rewrite/work_file_name.h"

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

bool IsFull(int error) { return error == ENOSPC || error == EDQUOT || error == EFBIG; }
// Another program holds the file so that its name may not move (Windows' sharing).
bool IsHeld(int error) { return error == EWOULDBLOCK; }

void InUse(ReasonLine& line, FileName name) {
  line << name << " is in use by another program: close it there and sort again";
}

void WriteReason(ReasonLine& line, const RunError& error, const RewriteNames& names) {
  const FileName directory = Name(names.directory);
  const FileName backup = Name(names.backup);
  const std::string_view work = TEMP_FILE_NAME;
  const std::string_view why = SystemText(error.system_error);
  const int number = error.system_error;
  switch (error.operation) {
    case Operation::kResolveName:
      if (number == ENOTUNIQ) {
        line << directory << ": more than one file has this name in another letter case:"
             << " give the name as it is on disk";
      } else if (number == ELOOP) {
        line << directory << ": " << why << ": the symbolic links lead round in a circle";
      } else {
        line << directory << ": " << why;
      }
      return;
    case Operation::kRefuseWorkFile:
      line << directory << " is the work file itself: give it another name to sort it";
      return;
    case Operation::kOpenDirectory:
      if (number == EISDIR) {
        line << directory << " is a folder: name the directory file in it";
      } else if (number == EINVAL) {
        line << directory << " is not a regular file (a device, FIFO or socket)";
      } else if (number == EBADNAME) {
        line << directory << " is not a valid file name: a name holds none of \" * ? < > |"
             << " and ends in no folder separator";
      } else if (IsHeld(number)) {
        InUse(line, directory);
      } else if (number == ENOENT && names.backup != nullptr) {
        line << directory << ": " << why << ", but " << backup
             << " exists: an interrupted run left the file under that name; rename it to "
             << directory << " to put it back";
      } else {
        line << directory << ": " << why;
      }
      return;
    case Operation::kOpenWork:
      if (number == EWOULDBLOCK || number == EBUSY) {
        line << work << " is in use by another run of quorvelt: wait until it has ended";
      } else {
        line << work << ": " << why << ": the work file is made in the current folder";
      }
      return;
    case Operation::kCheckFileSystem:
      line << directory << " is on another file system than the current folder:"
           << " run quorvelt from the file's own folder";
      return;
    case Operation::kMakeBackupName:
      if (number == EINVAL) {
        line << directory << ": the name has no '.', so there is no backup name for it";
      } else {
        line << directory << ": " << why;
      }
      return;
    case Operation::kFindBackup:
    case Operation::kBackupRename:
      if (error.operation == Operation::kBackupRename && IsHeld(number)) {
        InUse(line, directory);
      } else if (number == EEXIST) {
        line << backup << " exists (a backup from an earlier run):"
             << " remove or rename it to sort again";
      } else if (error.operation == Operation::kFindBackup) {
        line << FolderName(names.folder) << ": " << why
             << ": the folder must be readable, to look for an earlier backup";
      } else {
        line << backup << ": " << why;
      }
      return;
    case Operation::kRemoveStaleBackup:
      line << backup << ": " << why << ": it is a second name of " << directory
           << " that an interrupted run left: remove it";
      return;
    case Operation::kLockDirectory:
      if (number == EWOULDBLOCK) {
        line << directory << " is being sorted by another run of quorvelt:"
             << " wait until it has ended";
      } else {
        line << directory << ": " << why << ": the file could not be locked for the sort";
      }
      return;
    case Operation::kNameChanged:
      line << directory << " was changed by another program during the sort: it is left as"
           << " that program made it; run quorvelt again to sort it";
      return;
    case Operation::kCopyAttributes:
      line << work << ": " << why << ": the access rules of " << directory
           << " could not be given to the sorted file";
      return;
    case Operation::kFinalRename:
      if (IsHeld(number)) {
        InUse(line, directory);
      } else {
        line << directory << ": " << why;
      }
      return;
    case Operation::kReadDirectory:
    case Operation::kCloseDirectory:
      line << directory << ": " << why;
      return;
    case Operation::kWriteWork:
    case Operation::kSetPermissions:
    case Operation::kSyncWork:
    case Operation::kCloseWork:
    case Operation::kDeleteWork:
      line << work << ": " << why;
      if (IsFull(number)) line << ": make room on the current folder's disk";
      return;
    case Operation::kSyncFolder:
      line << FolderName(names.folder) << ": " << why;
      return;
    case Operation::kRestoreBackup:
      line << backup << ": " << why;
      return;
    case Operation::kUnexpected:
      line << why;
      return;
  }
  line << why;
}

}  // namespace

ReasonLine& ReasonLine::operator<<(std::string_view text) {
  const std::size_t room = sizeof bytes_ - 1 - length_;
  const std::size_t taken = text.size() < room ? text.size() : room;
  std::memcpy(bytes_ + length_, text.data(), taken);
  length_ += taken;
  return *this;
}

void ReasonLine::AppendName(std::string_view name) {
  const std::size_t start = length_;
  *this << name;
  for (std::size_t at = start; at < length_; ++at) {
    const auto byte = static_cast<unsigned char>(bytes_[at]);
    if (byte < 32 || byte == 127) bytes_[at] = '?';
    // The program works with "/" between folders; users see their platform's own.
    if (byte == '/') bytes_[at] = kShownSeparator;
  }
}

std::string_view ReasonLine::End() {
  bytes_[length_] = '\n';
  return {bytes_, length_ + 1};
}

std::string_view FailureReason(const RunError& error, const RewriteNames& names, ReasonLine& line) {
  line.Clear();
  line << "quorvelt: ";
  WriteReason(line, error, names);
  return line.End();
}
