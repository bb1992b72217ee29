#include "rewrite/work_file.h"

#include <cassert>
#include <cerrno>

namespace {

// A few tries at taking the name and its lock together; beyond that something is racing us.
constexpr int kLockTries = 8;

// Whether two names reach one folder.
bool SameFolder(FileSystem& files, const char* a, const char* b) {
  FileStatus first, second;
  return files.StatName(a, true, first) == 0 && files.StatName(b, true, second) == 0 &&
         first.identity == second.identity;
}

// Whether a name reaches the file of this identity itself, not through a link.
bool NameReaches(FileSystem& files, const char* name, const FileIdentity& identity) {
  FileStatus named;
  return files.StatName(name, false, named) == 0 && named.identity == identity;
}

// The bits the sorted file may have where its owner or group could not be kept. The group's
// bits and its setgid go with the group. The new owner is this user, who read the file for the
// sort and may replace it under its name in any case: the owner's bits give it nothing it
// lacked, but its setuid would run as it. The old owner now counts among the group or the
// others, which therefore keep nothing that it lacked.
unsigned NarrowedBits(unsigned bits, unsigned old_bits, bool owner_lost, bool group_lost) {
  if (group_lost) bits &= ~02070u;
  if (owner_lost) {
    const unsigned lacked = ~(old_bits >> 6) & 07u;
    bits &= ~(04000u | lacked << 3 | lacked);
  }
  return bits;
}

// Another handle holds the lock: a run's (EWOULDBLOCK), or another program's record lock.
bool LockConflict(int error) { return error == EWOULDBLOCK || error == EACCES; }

// The errors of removing the work file's name and of closing the file held open under it, and
// whether the name had left the file before it could be removed.
struct Ending {
  int removed = 0;
  int closed = 0;
  bool moved_on = false;
};

// Removes the work file's name while `handle` holds the file locked, so that no other run can
// take the name over in between, then closes it. A file system that will not remove the name
// of an open file (SMB shares, EBUSY) gets it once the file is closed, and only while the name
// still reaches the file: there the system itself refuses to remove a file that anyone holds
// open, as every live run holds its own work file, so a run that took the name over in the
// instant between the look and the removal keeps it.
Ending RemoveThenClose(FileSystem& files, FileSystem::Handle handle, const FileIdentity& identity) {
  Ending ending;
  ending.removed = files.Unlink(TEMP_FILE_NAME);
  ending.closed = files.Close(handle);
  if (ending.removed == EBUSY) {
    ending.moved_on = !NameReaches(files, TEMP_FILE_NAME, identity);
    ending.removed = ending.moved_on ? 0 : files.Unlink(TEMP_FILE_NAME);
  }
  return ending;
}

}  // namespace

void WorkFile::Protect() {
  assert(state_ == State::kAbsent);
  state_ = State::kProtected;
}

Status WorkFile::Open() {
  assert(state_ == State::kAbsent);
  constexpr Operation kOpen = Operation::kOpenWork;
  constexpr OpenMode kMade = OpenMode::kCreateNew;
  // A file made here and let go of again, where it could be told which: to begin with, the
  // one before a restart.
  bool let_go = renewed_;
  FileIdentity made_before = status_.identity;
  for (int attempt = 0; attempt < kLockTries; ++attempt) {
    // Always a file of our own making: a left-over could be another file's name, belong to
    // someone else, carry other bits, or be held open by another process.
    FileSystem::Handle handle = -1;
    const int opened = files_.Open(TEMP_FILE_NAME, kMade, handle);
    if (renewed_ && opened == EEXIST) {
      // Once this run has had a file under the name, a file found there is no left-over of a
      // run that ended but another program's, unless it is the one just made and let go of.
      if (!let_go || !NameReaches(files_, TEMP_FILE_NAME, made_before)) {
        return ConditionRunError(Operation::kNameChanged, Condition::kChangedByAnotherProgram);
      }
      if (const int error = files_.Unlink(TEMP_FILE_NAME)) return StatusOf(kOpen, error);
      continue;
    }
    if (opened == EEXIST) {
      if (const Status removed = RemoveLeftOver(); !removed.ok()) return removed;
      continue;
    }
    if (opened != 0) return StatusOf(kOpen, opened);
    const int locked = files_.Lock(handle, kMade);
    if (locked != 0 && !LockConflict(locked)) {
      // Where files cannot be locked at all, trying again cannot help; the file just made is
      // this run's own while its name still reaches it, and goes again.
      FileStatus made;
      if (files_.StatHandle(handle, made) == 0 &&
          NameReaches(files_, TEMP_FILE_NAME, made.identity)) {
        (void)files_.Unlink(TEMP_FILE_NAME);
      }
      (void)files_.Close(handle);
      return StatusOf(kOpen, locked);
    }
    // Another run that found the name before our lock may have removed it meanwhile.
    const int looked = locked != 0 ? locked : files_.StatHandle(handle, status_);
    if (looked != 0 || !NameReaches(files_, TEMP_FILE_NAME, status_.identity)) {
      // Which file it was: where the handle cannot tell, the name made an instant ago does.
      FileStatus made = status_;
      let_go = looked == 0 || files_.StatHandle(handle, made) == 0 ||
               files_.StatName(TEMP_FILE_NAME, false, made) == 0;
      made_before = made.identity;
      (void)files_.Close(handle);
      continue;
    }
    handle_ = handle;
    block_.Attach(handle_);
    state_ = State::kOpen;
    return Status();
  }
  return ConditionRunError(kOpen, Condition::kKeptBeingTaken);
}

// A live run holds its work file locked, and another program may hold a record lock of it
// for writing; only a file nobody holds so may go, and only while the name still reaches the
// file that was locked. (A reader's record lock keeps nothing: its reading goes on as before.)
WorkFile::Removal WorkFile::RemoveIfUnheld() {
  constexpr OpenMode kLooked = OpenMode::kReadNoFollow;
  Removal removal;
  FileSystem::Handle handle = -1;
  removal.error = files_.Open(TEMP_FILE_NAME, kLooked, handle);
  if (removal.error != 0) return removal;
  removal.step = Removal::Step::kLock;
  FileStatus held;
  removal.error = files_.Lock(handle, kLooked);
  if (removal.error != 0 || files_.StatHandle(handle, held) != 0 ||
      !NameReaches(files_, TEMP_FILE_NAME, held.identity)) {
    (void)files_.Close(handle);
    return removal;
  }
  removal.step = Removal::Step::kRemove;
  const Ending ending = RemoveThenClose(files_, handle, held.identity);
  removal.error = ending.removed;
  removal.removed = !ending.moved_on;
  return removal;
}

// Before making the work file. Gives success also when the name changed under us, and the
// caller looks again.
Status WorkFile::RemoveLeftOver() {
  const Removal removal = RemoveIfUnheld();
  switch (removal.step) {
    case Removal::Step::kOpen:
      if (removal.error == ENOENT) return Status();
      return StatusOf(Operation::kOpenLeftOver, removal.error);
    case Removal::Step::kLock:
      return StatusOf(Operation::kLockLeftOver, removal.error);
    case Removal::Step::kRemove:
      // Gone meanwhile all the same.
      if (removal.error == ENOENT) return Status();
      return StatusOf(Operation::kRemoveLeftOver, removal.error);
  }
  return Status();
}

// The handler's deletion when this run made no work file: a left-over from elsewhere. A
// symbolic link of that name is removed itself, never its target.
Status WorkFile::DeleteLeftOver() {
  constexpr Operation kDelete = Operation::kDeleteWork;
  for (int attempt = 0; attempt < kLockTries; ++attempt) {
    FileStatus named;
    if (const int error = files_.StatName(TEMP_FILE_NAME, false, named)) {
      return StatusOf(kDelete, error);
    }
    if (named.type == FileType::kSymlink) return StatusOf(kDelete, files_.Unlink(TEMP_FILE_NAME));
    const Removal removal = RemoveIfUnheld();
    if (removal.step == Removal::Step::kOpen && removal.error == ENOENT) continue;
    if (removal.error != 0 || removal.removed) return StatusOf(kDelete, removal.error);
  }
  return ConditionRunError(kDelete, Condition::kKeptBeingTaken);
}

Status WorkFile::Finish(const FileStatus& directory, FileSystem::Handle directory_handle,
                        unsigned permissions, AttributeRoom& room) {
  assert(state_ == State::kOpen);
  constexpr Operation kBits = Operation::kSetPermissions;
  // Best effort: a directory file sorted by another user stays that user's where the system
  // allows it, and otherwise at least keeps its group. What counts is what the file got, which
  // a server that maps owners may not have said.
  FileStatus given = status_;
  if (directory.owner != status_.owner || directory.group != status_.group) {
    if (files_.SetOwner(handle_, directory.owner, directory.group) != 0) {
      (void)files_.SetOwner(handle_, FileSystem::kKeepId, directory.group);
    }
    if (const int error = files_.StatHandle(handle_, given)) return StatusOf(kBits, error);
  }
  const bool owner_lost = given.owner != directory.owner;
  const bool group_lost = given.group != directory.group;
  // Worked out before any are set: set wide and narrowed after, the file could be opened
  // in between.
  const unsigned bits = NarrowedBits(permissions, directory.permissions, owner_lost, group_lost);
  access_change_ = {.owner_lost = owner_lost,
                    .group_lost = group_lost,
                    .owner = directory.owner,
                    .group = directory.group,
                    .new_owner = given.owner,
                    .bits_taken = permissions & ~bits};
  if (Status copied = CopyAttributes(files_, directory_handle, handle_, room); !copied.ok()) {
    return copied;
  }
  if (const int error = files_.SetPermissions(handle_, bits)) return StatusOf(kBits, error);
  // A mount with fixed bits says yes and keeps its own: the file cannot be made as private.
  FileStatus made;
  if (const int error = files_.StatHandle(handle_, made)) return StatusOf(kBits, error);
  if ((made.permissions & ~bits) != 0) return ConditionRunError(kBits, Condition::kBitsKept);
  if (const int error = files_.Sync(handle_)) return StatusOf(Operation::kSyncWork, error);
  state_ = State::kFlushed;
  return Status();
}

bool WorkFile::StillOurs() { return NameReaches(files_, TEMP_FILE_NAME, status_.identity); }

void WorkFile::Placed() {
  assert(state_ == State::kFlushed);
  state_ = State::kPlaced;
}

Status WorkFile::Restart() {
  assert(state_ == State::kFlushed || state_ == State::kPlaced);
  // Where the look fails, the next Open finds the file and knows it for this run's.
  if (StillOurs()) {
    if (const int error = files_.Unlink(TEMP_FILE_NAME)) {
      return StatusOf(Operation::kDeleteWork, error);
    }
  }
  state_ = State::kAbsent;
  renewed_ = true;
  return StatusOf(Operation::kCloseWork, files_.Close(handle_));
}

Status WorkFile::Discard() {
  switch (state_) {
    case State::kAbsent:
      // After a restart, what has the name is not this run's to delete.
      if (renewed_) break;
      if (const Status deleted = DeleteLeftOver(); !deleted.ok()) return deleted;
      break;
    case State::kOpen:
    case State::kFlushed: {
      state_ = State::kDiscarded;
      // The name may have been taken over meanwhile, or may hold the old file after a swap.
      if (!StillOurs()) return StatusOf(Operation::kCloseWork, files_.Close(handle_));
      const Ending ending = RemoveThenClose(files_, handle_, status_.identity);
      if (ending.removed != 0) return StatusOf(Operation::kDeleteWork, ending.removed);
      return StatusOf(Operation::kCloseWork, ending.closed);
    }
    case State::kPlaced:
    case State::kClosed:
    case State::kDiscarded:
    case State::kProtected:
      return Status();
  }
  state_ = State::kDiscarded;
  return Status();
}

void WorkFile::CloseIfOpen() {
  if (state_ != State::kOpen && state_ != State::kFlushed && state_ != State::kPlaced) return;
  state_ = state_ == State::kPlaced ? State::kClosed : State::kDiscarded;
  (void)files_.Close(handle_);
}

bool DesignatesWorkFile(FileSystem& files, const RewriteNames& resolved, const FileStatus* target) {
  FileStatus work;
  const bool work_exists = files.StatName(TEMP_FILE_NAME, true, work) == 0;
  if (work_exists && target != nullptr) return work.identity == target->identity;
  if (work_exists || target != nullptr || *resolved.directory() == '\0') return false;
  // Neither exists yet: compare where the two names would lie.
  if (resolved.last() != TEMP_FILE_NAME) return false;
  return SameFolder(files, ".", resolved.folder());
}
