#include "rewrite/name_swap.h"

#include <cassert>
#include <cerrno>

namespace {

using State = NameSwap::State;

constexpr Operation kBackup = Operation::kBackupRename;
constexpr Operation kReplace = Operation::kFinalRename;
constexpr Operation kRestore = Operation::kRestoreBackup;

// The edges of the diagram in name_swap.h, and no others.
struct Move {
  State from;
  State to;
};
constexpr Move kMoves[] = {
    {State::kUntouched, State::kBackupLinked},    {State::kUntouched, State::kWorkAsBackup},
    {State::kUntouched, State::kWantsCopy},       {State::kUntouched, State::kMovedAside},
    {State::kBackupLinked, State::kExchanged},    {State::kBackupLinked, State::kReplaced},
    {State::kBackupLinked, State::kUndone},       {State::kExchanged, State::kReplaced},
    {State::kExchanged, State::kBackupLinked},    {State::kExchanged, State::kOvertaken},
    {State::kWorkAsBackup, State::kReplaced},     {State::kWorkAsBackup, State::kUntouched},
    {State::kWorkAsBackup, State::kOvertaken},    {State::kWorkAsBackup, State::kUndone},
    {State::kWantsCopy, State::kBackupCopied},    {State::kBackupCopied, State::kReplaced},
    {State::kBackupCopied, State::kUndone},       {State::kMovedAside, State::kReplaced},
    {State::kMovedAside, State::kOvertaken},      {State::kMovedAside, State::kUndone},
    {State::kReplaced, State::kCommitted},        {State::kReplaced, State::kSaveWithoutName},
    {State::kReplaced, State::kOvertaken},        {State::kReplaced, State::kUndone},
    {State::kSaveWithoutName, State::kOvertaken}, {State::kSaveWithoutName, State::kUndone},
};

// No second name can be had: the file system keeps one name per file, or the system protects
// hard links and the file is another owner's.
bool NoHardLinks(int error) { return error == EPERM || error == EOPNOTSUPP; }
// The file system lacks the kind of rename asked for.
bool NoSuchRename(int error) { return error == EINVAL || error == ENOSYS; }

// Another program moved a name this run relies on.
Status Changed() {
  return ConditionRunError(Operation::kNameChanged, Condition::kChangedByAnotherProgram);
}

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
Status Refused(const auto& looked, Operation operation, Named name) {
  return looked.Another() ? Changed() : Failed(operation, looked.error, name);
}

}  // namespace

bool NameSwap::Allows(State from, State to) {
  for (const Move& move : kMoves) {
    if (move.from == from && move.to == to) return true;
  }
  return false;
}

void NameSwap::MoveTo(State next) {
  assert(Allows(state_, next) && "the name swap took an edge its table lacks");
  if (watcher_ != nullptr) watcher_->Moved(state_, next);
  state_ = next;
}

NameSwap::Sight NameSwap::Look(const char* name, const FileIdentity& identity) {
  FileStatus named;
  const int looked = files_.StatName(name, false, named);
  if (looked != 0) return {Sight::Found::kFailed, looked};
  return {named.identity == identity ? Sight::Found::kIt : Sight::Found::kAnother, 0};
}

Status NameSwap::StillReaches(const char* name, const FileIdentity& identity, bool& reaches) {
  const Sight looked = Look(name, identity);
  reaches = looked.Reached();
  if (looked.Failed() && looked.error != ENOENT) return StatusOf(kRestore, looked.error);
  return Status();
}

Status NameSwap::FlushFolder(Operation operation) {
  const int synced = files_.SyncFolder(names_->folder());
  if (synced != 0 && synced != EINVAL) return StatusOf(operation, synced);
  return Status();
}

Status NameSwap::StillAsRead() {
  bool as_read = false;
  if (const int error = old_file_->StillAsRead(as_read)) {
    return StatusOf(Operation::kReadDirectory, error);
  }
  return as_read ? Status() : Changed();
}

Status NameSwap::Swap(const RewriteNames& names, const char* work, DirectoryFile& old,
                      const FileIdentity& sorted, bool backup_made) {
  assert(state_ == State::kUntouched);
  names_ = &names;
  work_ = work;
  old_file_ = &old;
  old_ = old.status().identity;
  sorted_ = sorted;
  if (backup_made) {
    MoveTo(State::kBackupLinked);
    return ReplaceName();
  }
  // The old file stays open to the end, for its lock: where the name of an open file cannot be
  // replaced, a second name would fix the name to it.
  if (!files_.ReplacesNamesOfOpenFiles(names_->directory())) return ExchangeOrder();
  return LinkOrder();
}

// The backup is the file that was read, whatever the name reaches by now. A link never
// replaces: a backup that appeared since the check is refused all the same.
Status NameSwap::LinkOrder() {
  const int linked = files_.LinkHandle(old_file_->handle(), names_->backup());
  if (linked == ENOSYS) return LinkOrderByName();
  if (NoHardLinks(linked)) return ExchangeOrder();
  // A file that has no name left cannot be given one.
  if (linked != 0) return Failed(kBackup, linked, Named::kDirectory);
  MoveTo(State::kBackupLinked);
  return ReplaceName();
}

// Where a file cannot be named by its handle: the name is checked just before the link and
// the backup just after, which narrows the gap to the one call.
Status NameSwap::LinkOrderByName() {
  if (const Sight looked = Look(names_->directory(), old_); !looked.Reached()) {
    return Refused(looked, kBackup, Named::kDirectory);
  }
  const int linked = files_.Link(names_->directory(), names_->backup());
  if (NoHardLinks(linked)) return ExchangeOrder();
  if (linked != 0) return Failed(kBackup, linked, Named::kDirectory);
  if (const Sight looked = Look(names_->backup(), old_); !looked.Reached()) {
    if (looked.Failed()) {
      MoveTo(State::kBackupLinked);
      return Failed(kBackup, looked.error, Named::kBackup);
    }
    // Another program's file got the backup name from us: the name was this run's to make.
    if (const int error = files_.Unlink(names_->backup())) return StatusOf(kRestore, error);
    return Changed();
  }
  MoveTo(State::kBackupLinked);
  return ReplaceName();
}

Status NameSwap::ReplaceName() {
  // The backup's name reaches stable storage before the name moves: a file system that keeps
  // no order among a folder's changes could otherwise keep the move alone through a power cut,
  // the sorted file named and no backup.
  if (Status s = FlushFolder(Operation::kSyncFolder); !s.ok()) return s;
  // Only the file this run wrote may take the user's name.
  // A save written into the file itself since it was read stays under the name.
  if (Status s = StillAsRead(); !s.ok()) return s;
  if (const Sight looked = Look(work_, sorted_); !looked.Reached()) {
    return Refused(looked, kReplace, Named::kWork);
  }
  const int traded = files_.Rename(work_, names_->directory(), RenameMode::kExchange);
  if (NoSuchRename(traded)) {
    // The backup, the work file and the name, the name last, right before the rename: a save
    // there in between is what the rename could not see. The rename takes the old file's name
    // away, so the backup must still be one.
    if (const Sight looked = Look(names_->backup(), old_); !looked.Reached()) {
      return Refused(looked, kReplace, Named::kBackup);
    }
    if (const Sight looked = Look(work_, sorted_); !looked.Reached()) {
      return Refused(looked, kReplace, Named::kWork);
    }
    if (const Sight looked = Look(names_->directory(), old_); !looked.Reached()) {
      return Refused(looked, kReplace, Named::kDirectory);
    }
    if (const int error = files_.Rename(work_, names_->directory(), RenameMode::kReplace)) {
      return Failed(kReplace, error, Named::kWork);
    }
    MoveTo(State::kReplaced);
    return CheckReplaced();
  }
  if (traded != 0) return StatusOf(kReplace, traded);
  MoveTo(State::kExchanged);
  // What the trade gave the name, and what it took from it; a look that failed leaves the
  // trade to the undo.
  const Sight given = Look(names_->directory(), sorted_);
  if (given.Failed()) return Failed(kReplace, given.error, Named::kDirectory);
  const Sight taken = Look(work_, old_);
  if (taken.Failed()) return Failed(kReplace, taken.error, Named::kWork);
  if (given.Reached() && taken.Reached()) {
    // The old file keeps its backup name, if another program has not taken it meanwhile;
    // then its second name, the work file's, goes.
    const Sight kept = Look(names_->backup(), old_);
    if (kept.Reached()) {
      if (const int error = files_.Unlink(work_)) return Failed(kReplace, error, Named::kWork);
      MoveTo(State::kReplaced);
      return Status();
    }
    if (kept.Failed() && kept.error != ENOENT) return StatusOf(kReplace, kept.error);
  }
  if (given.Reached()) {
    // The trade took a file another program had saved under the name: it goes back there.
    if (Status s = TradeBack(); !s.ok()) return s;
    return Changed();
  }
  // A save of another program's took the name after the trade: it stays, and the old file
  // keeps its backup name. Its second name under the work file's goes.
  MoveTo(State::kOvertaken);
  if (taken.Reached()) {
    if (const int error = files_.Unlink(work_)) return StatusOf(kRestore, error);
  }
  return Changed();
}

// From kExchanged: the work file and the name trade their files back.
Status NameSwap::TradeBack() {
  if (const int error = files_.Rename(work_, names_->directory(), RenameMode::kExchange)) {
    return StatusOf(kRestore, error);
  }
  MoveTo(State::kBackupLinked);
  return Status();
}

Status NameSwap::ExchangeOrder() {
  // The backup name is taken first, by the sorted file: should the run end here, the name
  // still holds the old file and the backup only a copy.
  if (const Sight looked = Look(work_, sorted_); !looked.Reached()) {
    return Refused(looked, kBackup, Named::kWork);
  }
  const int moved = files_.Rename(work_, names_->backup(), RenameMode::kNoReplace);
  if (NoSuchRename(moved)) return OrderWithoutTrade();
  if (moved != 0) return Failed(kBackup, moved, Named::kWork);
  MoveTo(State::kWorkAsBackup);
  if (const Sight looked = Look(names_->backup(), sorted_); !looked.Reached()) {
    return looked.Another() ? GiveBackWorkName() : Failed(kReplace, looked.error, Named::kBackup);
  }
  if (Status s = StillAsRead(); !s.ok()) return s;
  const int exchanged = files_.Rename(names_->backup(), names_->directory(), RenameMode::kExchange);
  if (NoSuchRename(exchanged)) {
    // No trading of names here either: the work file gets its name back for the plain order.
    if (const int back = files_.Rename(names_->backup(), work_, RenameMode::kNoReplace)) {
      return StatusOf(kReplace, back);
    }
    MoveTo(State::kUntouched);
    return OrderWithoutTrade();
  }
  if (exchanged != 0) return StatusOf(kReplace, exchanged);
  // As after the trade with the work file's own name: what the name got, what it gave.
  const Sight given = Look(names_->directory(), sorted_);
  if (given.Failed()) {
    MoveTo(State::kReplaced);
    return Failed(kReplace, given.error, Named::kDirectory);
  }
  const Sight taken = Look(names_->backup(), old_);
  if (taken.Failed()) {
    MoveTo(State::kReplaced);
    return Failed(kReplace, taken.error, Named::kBackup);
  }
  if (given.Reached() && taken.Reached()) {
    MoveTo(State::kReplaced);
    return Status();
  }
  if (given.Reached()) {
    // Traded back, the save returns to the name, the work file holds the backup name again
    // and the undo takes it back.
    if (const int error =
            files_.Rename(names_->backup(), names_->directory(), RenameMode::kExchange)) {
      MoveTo(State::kReplaced);
      return StatusOf(kRestore, error);
    }
    return Changed();
  }
  // A newer save took the name after the trade: it stays, and the old file stays the backup.
  MoveTo(State::kOvertaken);
  return Changed();
}

// Another program's file took the work file's name in the instant before it was renamed to the
// backup name: it goes back there, and nothing of this run's has moved.
Status NameSwap::GiveBackWorkName() {
  MoveTo(State::kUndone);
  const Taking back = TakeFreeName(names_->backup(), work_, nullptr);
  if (back.outcome == Taking::Outcome::kTaken) return Changed();
  if (back.outcome == Taking::Outcome::kFailed) return StatusOf(kRestore, back.error);
  return ConditionRunError(kRestore, Condition::kNameTaken);
}

// Only a backup name that still reaches the sorted file is the work file's to take back.
Status NameSwap::GiveWorkItsName() {
  FileStatus named;
  const int looked = files_.StatName(names_->backup(), false, named);
  if (looked == ENOENT || (looked == 0 && named.identity != sorted_)) return Status();
  if (looked != 0) return StatusOf(kRestore, looked);
  return StatusOf(kRestore, files_.Rename(names_->backup(), work_, RenameMode::kNoReplace));
}

// Neither a second name nor a trade: the copy order where the name of an open file can be
// replaced, the move-aside order where not.
Status NameSwap::OrderWithoutTrade() {
  if (!files_.ReplacesNamesOfOpenFiles(names_->directory())) return MoveAsideOrder();
  // The backup is a copy, made under the work file's name and given the backup name whole,
  // and then the sorted file is made anew: PlaceCopy and ReplaceBesideCopy.
  MoveTo(State::kWantsCopy);
  return Status();
}

Status NameSwap::PlaceCopy(const FileIdentity& copy) {
  assert(state_ == State::kWantsCopy);
  // Whether the file still holds the bytes copied is looked at before the name moves.
  if (const Sight looked = Look(work_, copy); !looked.Reached()) {
    return Refused(looked, kBackup, Named::kWork);
  }
  switch (const Taking placed = TakeFreeName(work_, names_->backup(), &copy); placed.outcome) {
    case Taking::Outcome::kTaken:
      break;
    case Taking::Outcome::kNameHeld:
      return ConditionRunError(kBackup, Condition::kBackupExists);
    case Taking::Outcome::kFromMoved:
      return Changed();
    case Taking::Outcome::kFailed:
      return Failed(kBackup, placed.error, Named::kWork);
  }
  copy_ = copy;
  MoveTo(State::kBackupCopied);
  if (const Sight looked = Look(names_->backup(), copy_); !looked.Reached()) {
    return looked.Another() ? GiveBackWorkName() : Failed(kBackup, looked.error, Named::kBackup);
  }
  // The backup's name reaches stable storage before the name moves: a power cut then never
  // leaves the sorted file named without its backup.
  return FlushFolder(Operation::kSyncFolder);
}

// The work file, made anew as `sorted`, is renamed over the name in one replacing step: the
// name never goes empty, and the old file keeps no name afterwards.
Status NameSwap::ReplaceBesideCopy(const FileIdentity& sorted) {
  assert(state_ == State::kBackupCopied);
  sorted_ = sorted;
  if (const Sight looked = Look(names_->backup(), copy_); !looked.Reached()) {
    return Refused(looked, kReplace, Named::kBackup);
  }
  if (const Sight looked = Look(work_, sorted_); !looked.Reached()) {
    return Refused(looked, kReplace, Named::kWork);
  }
  if (const Sight looked = Look(names_->directory(), old_); !looked.Reached()) {
    return Refused(looked, kReplace, Named::kDirectory);
  }
  // The old file keeps no name after the rename, so a save written into it then is past
  // seeing: its bytes are looked at last, right before.
  if (Status s = StillAsRead(); !s.ok()) return s;
  if (const int error = files_.Rename(work_, names_->directory(), RenameMode::kReplace)) {
    return Failed(kReplace, error, Named::kWork);
  }
  copied_ = true;
  MoveTo(State::kReplaced);
  return CheckReplaced();
}

// The name holds the sorted file and the backup the copy of the old version; the save goes
// over the sorted file, since only it is the latest version, and the backup goes as after any
// undo: the save was made over the old version in any case.
Status NameSwap::PlaceSave(const FileIdentity& save) {
  assert(state_ == State::kSaveWithoutName);
  if (const Sight looked = Look(work_, save); !looked.Reached()) {
    return Refused(looked, kReplace, Named::kWork);
  }
  if (const Sight looked = Look(names_->directory(), sorted_); !looked.Reached()) {
    return Refused(looked, kReplace, Named::kDirectory);
  }
  if (const int error = files_.Rename(work_, names_->directory(), RenameMode::kReplace)) {
    return Failed(kReplace, error, Named::kWork);
  }
  MoveTo(State::kOvertaken);
  if (Look(names_->backup(), copy_).Reached()) {
    if (const int error = files_.Unlink(names_->backup())) return StatusOf(kRestore, error);
  }
  if (Status s = FlushFolder(Operation::kSyncFolder); !s.ok()) return s;
  return Changed();
}

Status NameSwap::MoveAsideOrder() {
  // Whether the old file still holds the bytes read was looked at before the trade was
  // tried; a save since then goes with it under the backup name, and the look after the
  // rename tells.
  if (const Sight looked = Look(names_->directory(), old_); !looked.Reached()) {
    return Refused(looked, kBackup, Named::kDirectory);
  }
  int moved = files_.Rename(names_->directory(), names_->backup(), RenameMode::kNoReplace);
  // Without a rename that refuses to replace, the backup's absence was checked just before.
  if (NoSuchRename(moved))
    moved = files_.Rename(names_->directory(), names_->backup(), RenameMode::kReplace);
  if (moved != 0) return Failed(kBackup, moved, Named::kDirectory);
  MoveTo(State::kMovedAside);
  if (const Sight looked = Look(names_->backup(), old_); !looked.Reached()) {
    if (looked.Failed()) return Failed(kBackup, looked.error, Named::kBackup);
    // Another program's save was moved aside: it goes back under its name.
    if (const int error =
            files_.Rename(names_->backup(), names_->directory(), RenameMode::kNoReplace)) {
      return StatusOf(kRestore, error);
    }
    MoveTo(State::kUndone);
    return Changed();
  }
  if (const Sight looked = Look(work_, sorted_); !looked.Reached()) {
    return Refused(looked, kReplace, Named::kWork);
  }
  // The name is free now; a save that took it meanwhile keeps it.
  switch (const Taking placed = TakeFreeName(work_, names_->directory(), &sorted_);
          placed.outcome) {
    case Taking::Outcome::kTaken:
      MoveTo(State::kReplaced);
      return CheckReplaced();
    case Taking::Outcome::kNameHeld:
      // A newer save: it keeps the name, and the old file stays the backup.
      MoveTo(State::kOvertaken);
      return Changed();
    case Taking::Outcome::kFromMoved:
      return Changed();
    case Taking::Outcome::kFailed:
      return Failed(kReplace, placed.error, Named::kWork);
  }
  return Status();
}

// Gives `from` the name `to`, which should be free. A rename that refuses to replace does it
// where the system has one; elsewhere `to` is looked at just before a plain rename, and `from`
// too where `from_is` is given.
NameSwap::Taking NameSwap::TakeFreeName(const char* from, const char* to,
                                        const FileIdentity* from_is) {
  constexpr Taking kHeld{Taking::Outcome::kNameHeld, 0};
  int placed = files_.Rename(from, to, RenameMode::kNoReplace);
  if (NoSuchRename(placed)) {
    if (from_is != nullptr) {
      if (const Sight looked = Look(from, *from_is); !looked.Reached()) {
        if (looked.Another()) return {Taking::Outcome::kFromMoved, 0};
        return {Taking::Outcome::kFailed, looked.error};
      }
    }
    FileStatus named;
    placed = files_.StatName(to, false, named);
    if (placed == 0) return kHeld;
    if (placed == ENOENT) placed = files_.Rename(from, to, RenameMode::kReplace);
  }
  if (placed == EEXIST) {
    // Refused for a name that exists, unless the refusal was the only thing there.
    FileStatus named;
    if (files_.StatName(to, false, named) == 0) return kHeld;
  }
  if (placed != 0) return {Taking::Outcome::kFailed, placed};
  return {};
}

// After a plain rename over the name (in kReplaced): a look that fails leaves the undo to put
// the old file back, but a file found there that is not this run's can only be a newer save,
// and it stays.
Status NameSwap::CheckReplaced() {
  const Sight looked = Look(names_->directory(), sorted_);
  if (looked.Another()) {
    MoveTo(State::kOvertaken);
    return Changed();
  }
  return StatusOf(kReplace, looked.error);
}

Status NameSwap::Commit() {
  assert(state_ == State::kReplaced);
  if (Status s = FlushFolder(Operation::kSyncFolder); !s.ok()) return s;
  // The last look, as late as it can be: a save written into the old file since the look
  // before the final step went with it, under the backup name, and the undo puts the old
  // file back under the name; after this look only handles are closed. Where the backup is a
  // copy, the old file has no name left: the save must be copied out of it.
  if (Status s = StillAsRead(); !s.ok()) {
    if (copied_ && s.error().condition == Condition::kChangedByAnotherProgram) {
      MoveTo(State::kSaveWithoutName);
    }
    return s;
  }
  MoveTo(State::kCommitted);
  return Status();
}

Status NameSwap::Undo() {
  switch (state_) {
    case State::kExchanged: {
      // A save that took the name after the trade stays, the old file its backup.
      const Sight given = Look(names_->directory(), sorted_);
      if (given.Another()) {
        if (Look(work_, old_).Reached()) {
          if (const int error = files_.Unlink(work_)) return StatusOf(kRestore, error);
        }
        MoveTo(State::kOvertaken);
        return Status();
      }
      if (given.Failed()) return StatusOf(kRestore, given.error);
      if (Status s = TradeBack(); !s.ok()) return s;
      // The trade back reaches stable storage before the backup goes: a file system without
      // order among a folder's changes could otherwise keep the removal alone, and the sorted
      // file named without its backup.
      if (Status s = FlushFolder(kRestore); !s.ok()) return s;
      [[fallthrough]];
    }
    case State::kBackupLinked: {
      // Only a backup name that still reaches the old file is this run's to take away, and
      // only while the name does too: otherwise it is the old data's last name.
      bool backup = false;
      bool named = false;
      if (Status s = StillReaches(names_->backup(), old_, backup); !s.ok()) return s;
      if (backup) {
        if (Status s = StillReaches(names_->directory(), old_, named); !s.ok()) return s;
      }
      if (backup && named) {
        if (const int error = files_.Unlink(names_->backup())) return StatusOf(kRestore, error);
      }
      break;
    }
    case State::kWorkAsBackup:
      if (const Status back = GiveWorkItsName(); !back.ok()) return back;
      break;
    case State::kBackupCopied: {
      // Only a backup name that still reaches the copy this run made is taken away.
      bool copied = false;
      if (Status s = StillReaches(names_->backup(), copy_, copied); !s.ok()) return s;
      if (copied) {
        if (const int error = files_.Unlink(names_->backup())) return StatusOf(kRestore, error);
      }
      break;
    }
    case State::kSaveWithoutName:
    case State::kReplaced: {
      // Only this run's sorted file is taken back from the name; a newer save stays.
      const Sight named = Look(names_->directory(), sorted_);
      if (named.Another()) {
        MoveTo(State::kOvertaken);
        return Status();
      }
      if (named.Failed() && named.error != ENOENT) return StatusOf(kRestore, named.error);
      if (const int error =
              files_.Rename(names_->backup(), names_->directory(), RenameMode::kReplace)) {
        return StatusOf(kRestore, error);
      }
      break;
    }
    case State::kMovedAside: {
      // The name is free, unless a save took it meanwhile: that stays, the old file the backup.
      const Taking restored = TakeFreeName(names_->backup(), names_->directory(), nullptr);
      if (restored.outcome == Taking::Outcome::kNameHeld) {
        MoveTo(State::kOvertaken);
        return Status();
      }
      if (restored.outcome == Taking::Outcome::kFailed) return StatusOf(kRestore, restored.error);
      break;
    }
    case State::kUntouched:
    case State::kWantsCopy:
    case State::kOvertaken:
    case State::kCommitted:
    case State::kUndone:
      return Status();
  }
  MoveTo(State::kUndone);
  return Status();
}
