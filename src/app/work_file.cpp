#include "app/work_file.h"

#include <cassert>
#include <cerrno>

void WorkFile::Protect() {
  assert(state_ == State::kAbsent);
  state_ = State::kProtected;
}

void WorkFile::Open() {
  assert(state_ == State::kAbsent);
  handle_ = files_.OpenWork(Operation::kOpenWork, TEMP_FILE_NAME);
  block_.emplace(files_, handle_, Operation::kWriteWork);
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
  block_.reset();
  state_ = State::kFlushed;
}

void WorkFile::PlaceAt(const std::string& name) {
  assert(state_ == State::kFlushed);
  // Only the file this run wrote may take the user's name.
  if (!files_.StillNames(TEMP_FILE_NAME, handle_)) {
    throw SystemRunError(Operation::kFinalRename, ENOENT);
  }
  files_.Rename(Operation::kFinalRename, TEMP_FILE_NAME, name);
  state_ = State::kPlaced;
  // Its data is already on stable storage under the new name; a failing close changes
  // nothing of that.
  try {
    files_.Close(Operation::kCloseWork, handle_);
  } catch (const RunError&) {
  }
}

void WorkFile::Discard() {
  switch (state_) {
    case State::kAbsent:
      files_.DeleteWork(Operation::kDeleteWork, TEMP_FILE_NAME);
      break;
    case State::kOpen:
    case State::kFlushed:
      block_.reset();
      files_.DeleteHeld(Operation::kDeleteWork, handle_, TEMP_FILE_NAME);
      files_.Close(Operation::kCloseWork, handle_);
      break;
    case State::kPlaced:
    case State::kDiscarded:
    case State::kProtected:
      return;
  }
  state_ = State::kDiscarded;
}
