#include "rewrite/directory_file.h"

#include <cassert>
#include <cerrno>

namespace {

int KindError(const FileStatus& status) {
  return status.type == FileType::kFolder ? EISDIR : EINVAL;
}

}  // namespace

Status DirectoryFile::Open(const char* name, int looked, const FileStatus& named) {
  assert(state_ == State::kUnopened);
  constexpr Operation kOpen = Operation::kOpenDirectory;
  // Opening a device or a FIFO can have effects of its own; look before opening.
  if (looked != 0) return StatusOf(kOpen, looked);
  if (named.type != FileType::kRegular) return StatusOf(kOpen, KindError(named));
  FileSystem::Handle handle = -1;
  if (const int error = files_.Open(name, OpenMode::kReadExisting, handle)) {
    return StatusOf(kOpen, error);
  }
  handle_ = handle;
  block_.Attach(handle_);
  state_ = State::kOpen;
  // The name may have been given to something else between the look and the open.
  if (const int error = files_.StatHandle(handle_, status_)) return StatusOf(kOpen, error);
  if (status_.type != FileType::kRegular) return StatusOf(kOpen, KindError(status_));
  return Status();
}

Status DirectoryFile::Lock(const char* name, bool& moved) {
  assert(state_ == State::kOpen);
  constexpr Operation kLock = Operation::kLockDirectory;
  moved = false;
  if (const int error = files_.Lock(handle_)) return StatusOf(kLock, error);
  state_ = State::kLocked;
  FileStatus named;
  const int looked = files_.StatName(name, false, named);
  if (looked == 0 && named.identity == status_.identity) return Status();
  if (looked != 0 && looked != ENOENT) return StatusOf(kLock, looked);
  // Another file has the name by now; this one is no longer the user's directory file.
  moved = true;
  state_ = State::kUnopened;
  return StatusOf(Operation::kCloseDirectory, files_.Close(handle_));
}

Status DirectoryFile::Release() {
  assert(state_ == State::kLocked);
  state_ = State::kUnopened;
  return StatusOf(Operation::kCloseDirectory, files_.Close(handle_));
}

Status DirectoryFile::CloseIfOpen() {
  if (state_ != State::kOpen && state_ != State::kLocked) return Status();
  state_ = State::kClosed;
  return StatusOf(Operation::kCloseDirectory, files_.Close(handle_));
}
