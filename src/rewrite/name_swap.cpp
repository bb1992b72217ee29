#include "rewrite/name_swap.h"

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

// Another program moved a name this run relies on.
Status Changed() { return StatusOf(Operation::kNameChanged, EBUSY); }

// What a look gives when the name reaches another file, or none.
constexpr int kNotReached = -1;

// What giving a file a free name gives when another file holds the name by now.
constexpr int kNameTaken = -2;

// Which of the swap's names a call or a look was about.
enum class Named { kDirectory, kBackup, kWork };

// The failure of a step on a name: a name that reaches no file lost it to another program,
// and the reason names that file, whichever step found it gone.
Status Failed(Operation operation, int error, Named name) {
  if (error != ENOENT) return StatusOf(operation, error);
  static constexpr Operation kGone[] = {Operation::kDirectoryGone, Operation::kBackupGone,
                                        Operation::kWorkGone};
  return StatusOf(kGone[static_cast<int>(name)], error);
}

// The failure of a step whose look found another file (or none), or could not look at all.
Status Refused(int looked, Operation operation, Named name) {
  return looked == kNotReached ? Changed() : Failed(operation, looked, name);
}

}  // namespace

int NameSwap::Look(const char* name, const FileIdentity& identity) {
  FileStatus named;
  const int looked = files_.StatName(name, false, named);
  if (looked == 0 && named.identity != identity) return kNotReached;
  return looked;
}

Status NameSwap::Swap(const char* name, const char* backup, const char* work, const char* folder,
                      DirectoryFile& old, const FileIdentity& sorted, bool backup_made) {
  assert(state_ == State::kUntouched);
  name_ = name;
  backup_ = backup;
  work_ = work;
  folder_ = folder;
  old_file_ = &old;
  old_ = old.status().identity;
  sorted_ = sorted;
  if (backup_made) {
    state_ = State::kBackupLinked;
    return ReplaceName();
  }
  return LinkBackup();
}

Status NameSwap::StillAsRead() {
  bool as_read = false;
  if (const int error = old_file_->StillAsRead(as_read)) {
    return StatusOf(Operation::kReadDirectory, error);
  }
  return as_read ? Status() : Changed();
}

// The backup is the file that was read, whatever the name reaches by now. A link never
// replaces: a backup that appeared since the check is refused all the same.
Status NameSwap::LinkBackup() {
  // The old file stays open to the end, for its lock: where the name of an open file cannot be
  // replaced, a second name would fix the name to it. The orders without one serve there.
  if (!files_.ReplacesNamesOfOpenFiles(name_)) return Exchange();
  const int linked = files_.LinkHandle(old_file_->handle(), backup_);
  if (linked == ENOSYS) return LinkBackupByName();
  if (NoHardLinks(linked)) return Exchange();
  // A file that has no name left cannot be given one.
  if (linked != 0) return Failed(kBackup, linked, Named::kDirectory);
  state_ = State::kBackupLinked;
  return ReplaceName();
}

// Where a file cannot be named by its handle: the name is checked just before the link and
// the backup just after, which narrows the gap to the one call.
Status NameSwap::LinkBackupByName() {
  if (const int looked = Look(name_, old_)) return Refused(looked, kBackup, Named::kDirectory);
  const int linked = files_.Link(name_, backup_);
  if (NoHardLinks(linked)) return Exchange();
  if (linked != 0) return Failed(kBackup, linked, Named::kDirectory);
  if (const int looked = Look(backup_, old_)) {
    if (looked != kNotReached) {
      state_ = State::kBackupLinked;
      return Failed(kBackup, looked, Named::kBackup);
    }
    // Another program's file got the backup name from us: the name was this run's to make.
    if (const int error = files_.Unlink(backup_)) return StatusOf(kRestore, error);
    return Changed();
  }
  state_ = State::kBackupLinked;
  return ReplaceName();
}

Status NameSwap::ReplaceName() {
  // The backup's name reaches stable storage before the name moves: a file system that keeps
  // no order among a folder's changes could otherwise keep the move alone through a power cut,
  // the sorted file named and no backup.
  if (const int synced = files_.SyncFolder(folder_); synced != 0 && synced != EINVAL) {
    return StatusOf(Operation::kSyncFolder, synced);
  }
  // Only the file this run wrote may take the user's name.
  // A save written into the file itself since it was read stays under the name.
  if (Status s = StillAsRead(); !s.ok()) return s;
  if (const int looked = Look(work_, sorted_)) return Refused(looked, kReplace, Named::kWork);
  const int traded = files_.Rename(work_, name_, RenameMode::kExchange);
  if (NoSuchRename(traded)) {
    // The backup, the work file and the name, the name last, right before the rename: a save
    // there in between is what the rename could not see. The rename takes the old file's name
    // away, so the backup must still be one.
    if (const int looked = Look(backup_, old_)) return Refused(looked, kReplace, Named::kBackup);
    if (const int looked = Look(work_, sorted_)) return Refused(looked, kReplace, Named::kWork);
    if (const int looked = Look(name_, old_)) {
      return Refused(looked, kReplace, Named::kDirectory);
    }
    if (const int error = files_.Rename(work_, name_, RenameMode::kReplace)) {
      return Failed(kReplace, error, Named::kWork);
    }
    return CheckReplaced();
  }
  if (traded != 0) return StatusOf(kReplace, traded);
  state_ = State::kExchanged;
  // What the trade gave the name, and what it took from it; a look that failed leaves the
  // trade to the undo.
  const int given = Look(name_, sorted_);
  if (given != 0 && given != kNotReached) return Failed(kReplace, given, Named::kDirectory);
  const int taken = Look(work_, old_);
  if (taken != 0 && taken != kNotReached) return Failed(kReplace, taken, Named::kWork);
  if (given == 0 && taken == 0) {
    // The old file keeps its backup name, if another program has not taken it meanwhile;
    // then its second name, the work file's, goes.
    const int kept = Look(backup_, old_);
    if (kept == 0) {
      if (const int error = files_.Unlink(work_)) return Failed(kReplace, error, Named::kWork);
      state_ = State::kReplaced;
      return Status();
    }
    if (kept != kNotReached && kept != ENOENT) return StatusOf(kReplace, kept);
  }
  if (given == 0) {
    // The trade took a file another program had saved under the name: it goes back there.
    if (const int error = files_.Rename(work_, name_, RenameMode::kExchange)) {
      return StatusOf(kRestore, error);
    }
    state_ = State::kBackupLinked;
    return Changed();
  }
  // A save of another program's took the name after the trade: it stays, and the old file
  // keeps its backup name. Its second name under the work file's goes.
  state_ = State::kOvertaken;
  if (taken == 0) {
    if (const int error = files_.Unlink(work_)) return StatusOf(kRestore, error);
  }
  return Changed();
}

Status NameSwap::Exchange() {
  // The backup name is taken first, by the sorted file: should the run end here, the name
  // still holds the old file and the backup only a copy.
  if (const int looked = Look(work_, sorted_)) return Refused(looked, kBackup, Named::kWork);
  const int moved = files_.Rename(work_, backup_, RenameMode::kNoReplace);
  if (NoSuchRename(moved)) return WithoutTrade();
  if (moved != 0) return Failed(kBackup, moved, Named::kWork);
  state_ = State::kWorkAsBackup;
  if (const int looked = Look(backup_, sorted_)) {
    return looked == kNotReached ? GiveBackWorkName() : Failed(kReplace, looked, Named::kBackup);
  }
  if (Status s = StillAsRead(); !s.ok()) return s;
  const int exchanged = files_.Rename(backup_, name_, RenameMode::kExchange);
  if (NoSuchRename(exchanged)) {
    // No trading of names here either: the work file gets its name back for the plain order.
    if (const int back = files_.Rename(backup_, work_, RenameMode::kNoReplace)) {
      return StatusOf(kReplace, back);
    }
    state_ = State::kUntouched;
    return WithoutTrade();
  }
  if (exchanged != 0) return StatusOf(kReplace, exchanged);
  // As after the trade with the work file's own name: what the name got, what it gave.
  const int given = Look(name_, sorted_);
  const int taken = given == 0 || given == kNotReached ? Look(backup_, old_) : given;
  if ((given != 0 && given != kNotReached) || (taken != 0 && taken != kNotReached)) {
    state_ = State::kReplaced;
    if (given != 0 && given != kNotReached) return Failed(kReplace, given, Named::kDirectory);
    return Failed(kReplace, taken, Named::kBackup);
  }
  if (given == 0 && taken == 0) {
    state_ = State::kReplaced;
    return Status();
  }
  if (given == 0) {
    // Traded back, the save returns to the name, the work file holds the backup name again
    // and the undo takes it back.
    if (const int error = files_.Rename(backup_, name_, RenameMode::kExchange)) {
      state_ = State::kReplaced;
      return StatusOf(kRestore, error);
    }
    return Changed();
  }
  // A newer save took the name after the trade: it stays, and the old file stays the backup.
  state_ = State::kOvertaken;
  return Changed();
}

// Another program's file took the work file's name in the instant before it was renamed to the
// backup name: it goes back there, and nothing of this run's has moved.
Status NameSwap::GiveBackWorkName() {
  state_ = State::kUndone;
  const int back = TakeFreeName(backup_, work_, nullptr);
  return back == 0 ? Changed() : StatusOf(kRestore, back > 0 ? back : EEXIST);
}

// Only a backup name that still reaches the sorted file is the work file's to take back.
Status NameSwap::GiveWorkItsName() {
  FileStatus named;
  const int looked = files_.StatName(backup_, false, named);
  if (looked == ENOENT || (looked == 0 && named.identity != sorted_)) return Status();
  if (looked != 0) return StatusOf(kRestore, looked);
  return StatusOf(kRestore, files_.Rename(backup_, work_, RenameMode::kNoReplace));
}

Status NameSwap::WithoutTrade() {
  if (!files_.ReplacesNamesOfOpenFiles(name_)) return MoveAside();
  state_ = State::kWantsCopy;
  return Status();
}

// Neither a second name nor a trade: the backup is a copy, made under the work file's name and
// given the backup name whole, and then the sorted file is made anew (kWantsCopy).
Status NameSwap::PlaceCopy(const FileIdentity& copy) {
  assert(state_ == State::kWantsCopy);
  // Whether the file still holds the bytes copied is looked at before the name moves.
  if (const int looked = Look(work_, copy)) return Refused(looked, kBackup, Named::kWork);
  const int placed = TakeFreeName(work_, backup_, &copy);
  if (placed == kNameTaken) return StatusOf(kBackup, EEXIST);
  if (placed > 0) return Failed(kBackup, placed, Named::kWork);
  if (placed != 0) return Refused(placed, kBackup, Named::kWork);
  copy_ = copy;
  state_ = State::kBackupCopied;
  if (const int looked = Look(backup_, copy_)) {
    return looked == kNotReached ? GiveBackWorkName() : Failed(kBackup, looked, Named::kBackup);
  }
  // The backup's name reaches stable storage before the name moves: a power cut then never
  // leaves the sorted file named without its backup.
  if (const int synced = files_.SyncFolder(folder_); synced != 0 && synced != EINVAL) {
    return StatusOf(Operation::kSyncFolder, synced);
  }
  return Status();
}

// The work file, made anew as `sorted`, is renamed over the name in one replacing step: the
// name never goes empty, and the old file keeps no name afterwards.
Status NameSwap::ReplaceBesideCopy(const FileIdentity& sorted) {
  assert(state_ == State::kBackupCopied);
  sorted_ = sorted;
  if (const int looked = Look(backup_, copy_)) return Refused(looked, kReplace, Named::kBackup);
  if (const int looked = Look(work_, sorted_)) return Refused(looked, kReplace, Named::kWork);
  if (const int looked = Look(name_, old_)) return Refused(looked, kReplace, Named::kDirectory);
  // The old file keeps no name after the rename, so a save written into it then is past
  // seeing: its bytes are looked at last, right before.
  if (Status s = StillAsRead(); !s.ok()) return s;
  if (const int error = files_.Rename(work_, name_, RenameMode::kReplace)) {
    return Failed(kReplace, error, Named::kWork);
  }
  copied_ = true;
  return CheckReplaced();
}

// The name holds the sorted file and the backup the copy of the old version; the save goes
// over the sorted file, since only it is the latest version, and the backup goes as after any
// undo: the save was made over the old version in any case.
Status NameSwap::PlaceSave(const FileIdentity& save) {
  assert(state_ == State::kSaveWithoutName);
  if (const int looked = Look(work_, save)) return Refused(looked, kReplace, Named::kWork);
  if (const int looked = Look(name_, sorted_)) return Refused(looked, kReplace, Named::kDirectory);
  if (const int error = files_.Rename(work_, name_, RenameMode::kReplace)) {
    return Failed(kReplace, error, Named::kWork);
  }
  state_ = State::kOvertaken;
  if (Look(backup_, copy_) == 0) {
    if (const int error = files_.Unlink(backup_)) return StatusOf(kRestore, error);
  }
  if (const int error = files_.SyncFolder(folder_); error != 0 && error != EINVAL) {
    return StatusOf(Operation::kSyncFolder, error);
  }
  return Changed();
}

Status NameSwap::MoveAside() {
  // Whether the old file still holds the bytes read was looked at before the trade was
  // tried; a save since then goes with it under the backup name, and the look after the
  // rename tells.
  if (const int looked = Look(name_, old_)) return Refused(looked, kBackup, Named::kDirectory);
  int moved = files_.Rename(name_, backup_, RenameMode::kNoReplace);
  // Without a rename that refuses to replace, the backup's absence was checked just before.
  if (NoSuchRename(moved)) moved = files_.Rename(name_, backup_, RenameMode::kReplace);
  if (moved != 0) return Failed(kBackup, moved, Named::kDirectory);
  state_ = State::kMovedAside;
  if (const int looked = Look(backup_, old_)) {
    if (looked != kNotReached) return Failed(kBackup, looked, Named::kBackup);
    // Another program's save was moved aside: it goes back under its name.
    if (const int error = files_.Rename(backup_, name_, RenameMode::kNoReplace)) {
      return StatusOf(kRestore, error);
    }
    state_ = State::kUndone;
    return Changed();
  }
  if (const int looked = Look(work_, sorted_)) return Refused(looked, kReplace, Named::kWork);
  // The name is free now; a save that took it meanwhile keeps it.
  const int placed = TakeFreeName(work_, name_, &sorted_);
  if (placed == kNameTaken) {
    // A newer save: it keeps the name, and the old file stays the backup.
    state_ = State::kOvertaken;
    return Changed();
  }
  if (placed > 0) return Failed(kReplace, placed, Named::kWork);
  if (placed != 0) return Refused(placed, kReplace, Named::kWork);
  return CheckReplaced();
}

// Gives `from` the name `to`, which should be free: 0, the error number, kNameTaken where
// another file holds it by now, or kNotReached where `from` was to be looked at again and
// holds another file. A rename that refuses to replace does it where the system has one;
// elsewhere `to` is looked at just before a plain rename, and `from` too where `from_is` is
// given.
int NameSwap::TakeFreeName(const char* from, const char* to, const FileIdentity* from_is) {
  int placed = files_.Rename(from, to, RenameMode::kNoReplace);
  if (NoSuchRename(placed)) {
    if (from_is != nullptr) {
      if (const int looked = Look(from, *from_is)) return looked;
    }
    FileStatus named;
    placed = files_.StatName(to, false, named);
    if (placed == 0) return kNameTaken;
    if (placed == ENOENT) placed = files_.Rename(from, to, RenameMode::kReplace);
  }
  if (placed == EEXIST) {
    // Refused for a name that exists, unless the refusal was the only thing there.
    FileStatus named;
    if (files_.StatName(to, false, named) == 0) return kNameTaken;
  }
  return placed;
}

// After a plain rename over the name: a look that fails leaves the undo to put the old file
// back, but a file found there that is not this run's can only be a newer save, and it stays.
Status NameSwap::CheckReplaced() {
  state_ = State::kReplaced;
  const int looked = Look(name_, sorted_);
  if (looked == kNotReached) {
    state_ = State::kOvertaken;
    return Changed();
  }
  return StatusOf(kReplace, looked);
}

Status NameSwap::Commit() {
  assert(state_ == State::kReplaced);
  const int error = files_.SyncFolder(folder_);
  // Some file systems cannot flush a folder at all; there is nothing more to be done there.
  if (error != 0 && error != EINVAL) return StatusOf(Operation::kSyncFolder, error);
  // The last look, as late as it can be: a save written into the old file since the look
  // before the final step went with it, under the backup name, and the undo puts the old
  // file back under the name; after this look only handles are closed. Where the backup is a
  // copy, the old file has no name left: the save must be copied out of it.
  if (Status s = StillAsRead(); !s.ok()) {
    if (copied_ && s.error().operation == Operation::kNameChanged) {
      state_ = State::kSaveWithoutName;
    }
    return s;
  }
  state_ = State::kCommitted;
  return Status();
}

Status NameSwap::Undo() {
  switch (state_) {
    case State::kExchanged: {
      // A save that took the name after the trade stays, the old file its backup.
      const int given = Look(name_, sorted_);
      if (given == kNotReached) {
        if (Look(work_, old_) == 0) {
          if (const int error = files_.Unlink(work_)) return StatusOf(kRestore, error);
        }
        state_ = State::kOvertaken;
        return Status();
      }
      if (given != 0) return StatusOf(kRestore, given);
      if (const int error = files_.Rename(work_, name_, RenameMode::kExchange)) {
        return StatusOf(kRestore, error);
      }
      // The trade back reaches stable storage before the backup goes: a file system without
      // order among a folder's changes could otherwise keep the removal alone, and the sorted
      // file named without its backup.
      state_ = State::kBackupLinked;
      if (const int synced = files_.SyncFolder(folder_); synced != 0 && synced != EINVAL) {
        return StatusOf(kRestore, synced);
      }
      [[fallthrough]];
    }
    case State::kBackupLinked: {
      // Only a backup name that still reaches the old file is this run's to take away, and
      // only while the name does too: otherwise it is the old data's last name.
      const int backup = Look(backup_, old_);
      if (backup != 0 && backup != kNotReached && backup != ENOENT) {
        return StatusOf(kRestore, backup);
      }
      if (backup == 0) {
        const int named = Look(name_, old_);
        if (named != 0 && named != kNotReached && named != ENOENT) {
          return StatusOf(kRestore, named);
        }
        if (named == 0) {
          if (const int error = files_.Unlink(backup_)) return StatusOf(kRestore, error);
        }
      }
      break;
    }
    case State::kWorkAsBackup:
      if (const Status back = GiveWorkItsName(); !back.ok()) return back;
      break;
    case State::kBackupCopied: {
      // Only a backup name that still reaches the copy this run made is taken away.
      const int copied = Look(backup_, copy_);
      if (copied == 0) {
        if (const int error = files_.Unlink(backup_)) return StatusOf(kRestore, error);
      } else if (copied != kNotReached && copied != ENOENT) {
        return StatusOf(kRestore, copied);
      }
      break;
    }
    case State::kSaveWithoutName:
    case State::kReplaced: {
      // Only this run's sorted file is taken back from the name; a newer save stays.
      const int named = Look(name_, sorted_);
      if (named == kNotReached) {
        state_ = State::kOvertaken;
        return Status();
      }
      if (named != 0 && named != ENOENT) return StatusOf(kRestore, named);
      if (const int error = files_.Rename(backup_, name_, RenameMode::kReplace)) {
        return StatusOf(kRestore, error);
      }
      break;
    }
    case State::kMovedAside: {
      // The name is free, unless a save took it meanwhile: that stays, the old file the backup.
      const int restored = TakeFreeName(backup_, name_, nullptr);
      if (restored == kNameTaken) {
        state_ = State::kOvertaken;
        return Status();
      }
      if (restored != 0) return StatusOf(kRestore, restored);
      break;
    }
    case State::kUntouched:
    case State::kWantsCopy:
    case State::kOvertaken:
    case State::kCommitted:
    case State::kUndone:
      return Status();
  }
  state_ = State::kUndone;
  return Status();
}
