#include "app/work_file.h"

#include <cassert>

namespace {

const std::string& WorkName() {
  static const std::string name(TEMP_FILE_NAME);
  return name;
}

}  // namespace

void WorkFile::Protect() {
  assert(state_ == State::kAbsent);
  state_ = State::kProtected;
}

void WorkFile::Open() {
  assert(state_ == State::kAbsent);
  handle_ = files_.OpenWork(Operation::kOpenWork, WorkName());
  block_.emplace(files_, handle_, Operation::kWriteWork, Operation::kWriteWork);
  state_ = State::kOpen;
}

BlockFile& WorkFile::Block() {
  assert(state_ == State::kOpen);
  return *block_;
}

void WorkFile::Finish(unsigned permissions) {
  assert(state_ == State::kOpen);
  files_.SetPermissions(Operation::kSetPermissions, handle_, permissions);
  files_.Sync(Operation::kSyncWork, handle_);
  state_ = State::kClosed;
  block_.reset();
  files_.Close(Operation::kCloseWork, handle_);
}

void WorkFile::PlaceAt(const std::string& name) {
  assert(state_ == State::kClosed);
  files_.Rename(Operation::kFinalRename, WorkName(), name);
  state_ = State::kPlaced;
}

std::optional<RunError> WorkFile::CloseIfOpen() {
  if (state_ != State::kOpen) return std::nullopt;
  state_ = State::kClosed;
  block_.reset();
  try {
    files_.Close(Operation::kCloseWork, handle_);
  } catch (const RunError& error) {
    return error;
  }
  return std::nullopt;
}

void WorkFile::Discard() {
  assert(state_ != State::kOpen);
  if (state_ == State::kPlaced || state_ == State::kProtected || state_ == State::kDiscarded) {
    return;
  }
  files_.DeleteWork(Operation::kDeleteWork, WorkName());
  state_ = State::kDiscarded;
}
