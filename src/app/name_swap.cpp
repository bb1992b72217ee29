#include "app/name_swap.h"

#include <cassert>
#include <cerrno>

namespace {

constexpr Operation kBackup = Operation::kBackupRename;
constexpr Operation kReplace = Operation::kFinalRename;
constexpr Operation kRestore = Operation::kRestoreBackup;

// No second name can be had: the file system keeps one name per file, or the system protects
// hard links and the file is another owner's.
bool NoHardLinks(int error) { return error == EPERM || error == EOPNOTSUPP; }
// The file system lacks the kind of rename asked for.
bool NoSuchRename(int error) { return error == EINVAL || error == ENOSYS; }

}  // namespace

Status NameSwap::Swap(const char* name, const char* backup, const char* work,
                      const FileIdentity& old, const FileIdentity& sorted) {
  assert(state_ == State::kUntouched);
  name_ = name;
  backup_ = backup;
  work_ = work;
  old_ = old;
  sorted_ = sorted;
  // A link never replaces: a backup that appeared since the check is refused all the same.
  const int linked = files_.Link(name_, backup_);
  if (NoHardLinks(linked)) return Exchange();
  if (linked != 0) return Check(kBackup, linked);
  state_ = State::kBackupLinked;
  if (const int error = files_.Rename(work_, name_, RenameMode::kReplace)) {
    return Check(kReplace, error);
  }
  state_ = State::kReplaced;
  return Status();
}

Status NameSwap::Exchange() {
  // The backup name is taken first, by the sorted file: should the run end here, the name
  // still holds the old file and the backup only a copy.
  const int taken = files_.Rename(work_, backup_, RenameMode::kNoReplace);
  if (NoSuchRename(taken)) return MoveAside();
  if (taken != 0) return Check(kBackup, taken);
  state_ = State::kWorkAsBackup;
  const int exchanged = files_.Rename(backup_, name_, RenameMode::kExchange);
  if (NoSuchRename(exchanged)) {
    // No trading of names here either: the work file gets its name back for the plain order.
    if (const int back = files_.Rename(backup_, work_, RenameMode::kNoReplace)) {
      return Check(kReplace, back);
    }
    state_ = State::kUntouched;
    return MoveAside();
  }
  if (exchanged != 0) return Check(kReplace, exchanged);
  state_ = State::kReplaced;
  return Status();
}

// Only a backup name that still reaches the sorted file is the work file's to take back.
Status NameSwap::GiveWorkItsName() {
  FileStatus named;
  const int looked = files_.StatName(backup_, false, named);
  if (looked == ENOENT || (looked == 0 && named.identity != sorted_)) return Status();
  if (looked != 0) return Check(kRestore, looked);
  return Check(kRestore, files_.Rename(backup_, work_, RenameMode::kNoReplace));
}

Status NameSwap::MoveAside() {
  int moved = files_.Rename(name_, backup_, RenameMode::kNoReplace);
  // Without a rename that refuses to replace, the backup's absence was checked just before.
  if (NoSuchRename(moved)) moved = files_.Rename(name_, backup_, RenameMode::kReplace);
  if (moved != 0) return Check(kBackup, moved);
  state_ = State::kMovedAside;
  if (const int error = files_.Rename(work_, name_, RenameMode::kReplace)) {
    return Check(kReplace, error);
  }
  state_ = State::kReplaced;
  return Status();
}

Status NameSwap::Commit(const char* folder) {
  assert(state_ == State::kReplaced);
  const int error = files_.SyncFolder(folder);
  // Some file systems cannot flush a folder at all; there is nothing more to be done there.
  if (error != 0 && error != EINVAL) return Check(Operation::kSyncDirectory, error);
  state_ = State::kCommitted;
  return Status();
}

Status NameSwap::Undo() {
  switch (state_) {
    case State::kBackupLinked: {
      // Only a backup name that still reaches the old file is this run's to take away.
      FileStatus named;
      if (files_.StatName(backup_, false, named) == 0 && named.identity == old_) {
        if (const int error = files_.Unlink(backup_)) return Check(kRestore, error);
      }
      break;
    }
    case State::kWorkAsBackup:
      if (const Status back = GiveWorkItsName(); !back.ok()) return back;
      break;
    case State::kMovedAside:
    case State::kReplaced:
      if (const int error = files_.Rename(backup_, name_, RenameMode::kReplace)) {
        return Check(kRestore, error);
      }
      break;
    case State::kUntouched:
    case State::kCommitted:
    case State::kUndone:
      return Status();
  }
  state_ = State::kUndone;
  return Status();
}
