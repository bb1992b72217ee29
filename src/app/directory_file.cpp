#include "app/directory_file.h"

#include <cassert>

void DirectoryFile::Open(const std::string& name) {
  assert(state_ == State::kUnopened);
  handle_ = files_.OpenExisting(Operation::kOpenDirectory, name, permissions_);
  name_ = name;
  block_.emplace(files_, handle_, Operation::kReadDirectory);
  state_ = State::kOpen;
}

BlockFile& DirectoryFile::Block() {
  assert(state_ == State::kOpen);
  return *block_;
}

void DirectoryFile::Close() {
  assert(state_ == State::kOpen);
  if (const std::optional<RunError> failure = CloseIfOpen()) throw *failure;
}

void DirectoryFile::MoveToBackup(const std::string& backup_name) {
  assert(state_ == State::kClosed);
  files_.Rename(Operation::kBackupRename, name_, backup_name);
  backup_name_ = backup_name;
  state_ = State::kBackedUp;
}

void DirectoryFile::Replaced() {
  assert(state_ == State::kBackedUp);
  state_ = State::kReplaced;
}

std::optional<RunError> DirectoryFile::CloseIfOpen() {
  if (state_ != State::kOpen) return std::nullopt;
  state_ = State::kClosed;
  block_.reset();
  try {
    files_.Close(Operation::kCloseDirectory, handle_);
  } catch (const RunError& error) {
    return error;
  }
  return std::nullopt;
}

void DirectoryFile::RestoreBackup() {
  if (state_ != State::kBackedUp) return;
  files_.Rename(Operation::kRestoreBackup, backup_name_, name_);
  state_ = State::kRestored;
}
