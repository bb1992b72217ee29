#include "rewrite/directory_file.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstring>
#include <span>

namespace {

// Only for reading: the file's data is never written through this handle.
constexpr OpenMode kOpenedAs = OpenMode::kReadExisting;

Status NotRegular(const FileStatus& status) {
  return ConditionRunError(Operation::kOpenDirectory, status.type == FileType::kFolder
                                                          ? Condition::kFolder
                                                          : Condition::kNotRegular);
}

}  // namespace

Status DirectoryFile::Open(const char* name, int looked, const FileStatus& named) {
  assert(state_ == State::kUnopened);
  constexpr Operation kOpen = Operation::kOpenDirectory;
  // Opening a device or a FIFO can have effects of its own; look before opening.
  if (looked != 0) return StatusOf(kOpen, looked);
  if (named.type != FileType::kRegular) return NotRegular(named);
  FileSystem::Handle handle = -1;
  if (const int error = files_.Open(name, kOpenedAs, handle)) {
    return StatusOf(kOpen, error);
  }
  handle_ = handle;
  block_.Attach(handle_);
  state_ = State::kOpen;
  // The name may have been given to something else between the look and the open.
  if (const int error = files_.StatHandle(handle_, status_)) return StatusOf(kOpen, error);
  if (status_.type != FileType::kRegular) return NotRegular(status_);
  image_.size_at_open = status_.size;
  block_.Record(image_.bytes, image_.length);
  return Status();
}

Status DirectoryFile::Lock(const char* name, bool& moved) {
  assert(state_ == State::kOpen);
  constexpr Operation kLock = Operation::kLockDirectory;
  moved = false;
  if (const int error = files_.Lock(handle_, kOpenedAs)) return StatusOf(kLock, error);
  state_ = State::kLocked;
  FileStatus named;
  const int looked = files_.StatName(name, false, named);
  if (looked == 0 && named.identity == status_.identity) return Status();
  // The lock is held: what failed is the look at the name, which the open relies on.
  if (looked != 0 && looked != ENOENT) return StatusOf(Operation::kOpenDirectory, looked);
  // Another file has the name by now, or none for the instant of a save that removes the file
  // and makes it anew: this one is no longer the user's directory file, and the caller looks
  // again.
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

int DirectoryFile::StillAsRead(bool& as_read) {
  assert(state_ == State::kLocked);
  std::span<std::uint8_t> again(image_.again);
  // One read: a regular file gives less than asked only at its end, and where it would not,
  // the file only looks changed.
  std::size_t have = 0;
  if (const int error = files_.ReadAt(handle_, 0, again, have)) return error;
  // A file that shrank or grew since it was opened is another version, whatever its bytes.
  const std::uint64_t whole = image_.size_at_open;
  as_read = have == std::min<std::uint64_t>(whole, again.size()) &&
            image_.length == std::min<std::uint64_t>(whole, sizeof image_.bytes) &&
            std::memcmp(again.data(), image_.bytes, image_.length) == 0;
  return 0;
}

int DirectoryFile::CopyAsItIsInto(BlockFile& to) {
  assert(state_ == State::kLocked);
  std::span<std::uint8_t> room(image_.again);
  for (std::uint64_t at = 0;;) {
    std::size_t got = 0;
    if (const int error = files_.ReadAt(handle_, at, room, got)) return error;
    if (got == 0) return 0;
    if (const int error = to.WriteBlock(room.first(got))) return error;
    at += got;
  }
}

int DirectoryFile::CopyInto(BlockFile& to) {
  assert(state_ == State::kLocked);
  if (const int error = to.WriteBlock({image_.bytes, image_.length})) return error;
  std::span<std::uint8_t> room(image_.again);
  for (std::uint64_t at = image_.length; at < image_.size_at_open;) {
    std::size_t got = 0;
    const std::size_t wanted = std::min<std::uint64_t>(room.size(), image_.size_at_open - at);
    if (const int error = files_.ReadAt(handle_, at, room.first(wanted), got)) return error;
    if (got == 0) break;
    if (const int error = to.WriteBlock(room.first(got))) return error;
    at += got;
  }
  return 0;
}
