#include "rewrite/rewrite_directory.h"

#include <cerrno>

#include "directory/dir_layout.h"
#include "directory/directory_passes.h"
#include "directory/entry_sort.h"
#include "files/case_match.h"
#include "rewrite/name_resolution.h"
#include "text/ascii_upper.h"

namespace {

// A few looks at a name that keeps being given to new files; beyond that another program is
// saving it again and again.
constexpr int kLookTries = 8;

// Where the file system ignores letter case, a name as typed reaches the file under letters of
// its own: the name and its backup are then spelt as on disk, as where case matters, so that
// the backup's letters never depend on how the name was typed.
Status SpellAsOnDisk(RewriteNames& names, const CaseMatch& spelt) {
  if (spelt.count != 1 || spelt.exact) return Status();
  if (!names.Respell(spelt.first.view())) {
    return ConditionRunError(Operation::kResolveName, Condition::kNameTooLong);
  }
  return names.MakeBackup();
}

// A backup name that is only a second name of the directory file itself is what a run ended
// between making the backup and taking the name leaves behind: not a backup of any other
// version, and either it is the backup this run would make or it goes. That is safe only while
// this run holds the file's lock and the name reaches it: then no other run is between those
// two steps on this file. Any other file of the backup name, in any letter case, stops the run
// before anything moves. The one listing of the folder also tells how the name is spelt on
// disk. Where a name of an open file goes only once the file is closed (Windows without POSIX
// renames), no backup is taken over, since that name could not be replaced: `reopen` tells
// that the file must be closed for the removed name to go, and opened and locked again.
Status RefuseExistingBackup(FileSystem& files, const FileStatus& directory, RewriteStorage& room,
                            bool& backup_made, bool& reopen) {
  RewriteNames& names = room.names;
  CaseMatch& backup_match = room.backup_match;
  if (const int error = FindBothInAnyCase(files, names.folder(), names.last(), room.name_match,
                                          names.backup_last(), backup_match)) {
    return StatusOf(Operation::kFindBackup, error);
  }
  if (Status s = SpellAsOnDisk(names, room.name_match); !s.ok()) return s;
  if (backup_match.count == 0) return Status();
  // The entry found, in its own spelling: on a file system that ignores case it may differ
  // from the backup name made from the name as typed.
  const bool found = names.FindBackup(backup_match.first.view());
  // A second name of the directory file, and not its own name in another spelling: on a file
  // system that ignores case both would be one name, and the file its only copy.
  FileStatus named;
  if (backup_match.count == 1 && found && !AsciiEqualInAnyCase(names.backup_last(), names.last()) &&
      files.StatName(names.found_backup(), false, named) == 0 &&
      named.identity == directory.identity) {
    // Spelt as this run would make it, it is the backup already made.
    if (backup_match.first.view() == names.backup_last() &&
        files.ReplacesNamesOfOpenFiles(names.found_backup())) {
      backup_made = names.AdoptFoundBackup();
      if (backup_made) return Status();
    }
    names.ShowBackup();
    if (const int error = files.Unlink(names.found_backup())) {
      return StatusOf(Operation::kRemoveStaleBackup, error);
    }
    reopen = !files.ReplacesNamesOfOpenFiles(names.found_backup());
    return Status();
  }
  return ConditionRunError(Operation::kFindBackup, Condition::kBackupExists);
}

// A missing name whose backup exists is what a run ended between its two renames leaves
// where names cannot be traded: the reason then tells how to put the file back. But while a
// run holds the backup's file locked, that run is between those renames and about to finish:
// the file is being sorted, and putting the backup back would undo a good sort.
Status NoteBackupOfMissing(FileSystem& files, RewriteNames& names, const Status& missing) {
  FileStatus backup;
  if (!names.MakeBackup().ok() || files.StatName(names.backup(), false, backup) != 0) {
    return missing;
  }
  constexpr OpenMode kLooked = OpenMode::kReadNoFollow;
  FileSystem::Handle held = -1;
  if (backup.type == FileType::kRegular && files.Open(names.backup(), kLooked, held) == 0) {
    const int locked = files.Lock(held, kLooked);
    (void)files.Close(held);
    if (locked == EWOULDBLOCK) return StatusOf(Operation::kLockDirectory, locked);
  }
  names.ShowBackup();
  return missing;
}

// Finds the file the name means, opens it and takes its lock, looking again while another
// program keeps giving the name to new files.
Status OpenAndLock(RewriteState& state, GivenName name) {
  FileSystem& files = state.files;
  RewriteStorage& room = state.storage;
  RewriteNames& names = room.names;
  for (int look = 0; look < kLookTries; ++look) {
    // Through links, the file they lead to: it is sorted where it lies, its backup beside it,
    // and the links stay as they are.
    if (Status s = ResolveName(files, name, names.Resolving(), room.resolution); !s.ok()) {
      return s;
    }
    names.Split();
    // One look serves the refusal and the opening: the resolution's own where its last look
    // found no link, since a look that follows links then finds the same.
    FileStatus named;
    const std::optional<FileStatus>& reached = room.resolution.reached;
    const int looked = reached ? 0 : files.StatName(names.directory(), true, named);
    if (reached) named = *reached;
    if (DesignatesWorkFile(files, names, looked == 0 ? &named : nullptr)) {
      state.work.Protect();
      return ConditionRunError(Operation::kRefuseWorkFile, Condition::kTheWorkFile);
    }
    if (Status s = state.directory.Open(names.directory(), looked, named); !s.ok()) {
      if (s.error().operation == Operation::kOpenDirectory && s.error().system_error == ENOENT) {
        return NoteBackupOfMissing(files, names, s);
      }
      return s;
    }
    bool moved = false;
    if (Status s = state.directory.Lock(names.directory(), moved); !s.ok() || !moved) return s;
  }
  return ConditionRunError(Operation::kNameChanged, Condition::kChangedByAnotherProgram);
}

// The sorted directory into the work file, flushed with the old file's access.
Status WriteSorted(RewriteState& state) {
  RewriteStorage& room = state.storage;
  WorkFile& work = state.work;
  // One write: the header and the entries lie together in memory as in the file.
  if (Status s = StatusOf(Operation::kWriteWork, StoreDirectory(room.directory, work.Block()));
      !s.ok()) {
    return s;
  }
  // A read-only directory file becomes an ordinary one; a private one stays private.
  const DirectoryFile& directory = state.directory;
  return work.Finish(directory.status(), directory.handle(), directory.status().permissions | 0200,
                     room.attributes);
}

// Where the file system can neither give the old file a second name nor trade names, the
// backup is a copy that appears under its name whole: made under the work file's name (where
// a run ended midway leaves only a left-over) and renamed; then the sorted file is made again
// under the work file's name, which only then replaces the name.
Status CopyThenSortAgain(RewriteState& state) {
  WorkFile& work = state.work;
  DirectoryFile& directory = state.directory;
  if (Status s = work.Restart(); !s.ok()) return s;
  if (Status s = work.Open(); !s.ok()) return s;
  if (Status s = StatusOf(Operation::kWriteWork, directory.CopyInto(work.Block())); !s.ok()) {
    return s;
  }
  if (Status s = work.Finish(directory.status(), directory.handle(), directory.status().permissions,
                             state.storage.attributes);
      !s.ok()) {
    return s;
  }
  if (Status s = state.swap.PlaceCopy(work.status().identity); !s.ok()) return s;
  if (Status s = work.Restart(); !s.ok()) return s;
  if (Status s = work.Open(); !s.ok()) return s;
  if (Status s = WriteSorted(state); !s.ok()) return s;
  return state.swap.ReplaceBesideCopy(work.status().identity);
}

// Another program saved into the old file once it had lost its last name to the sorted file
// (where the backup is a copy): the save, as the file holds it now, is copied under the work
// file's name with the old file's access and takes the name, over the sort of an older
// version. The run still ends as changed by another program.
Status KeepSave(RewriteState& state, const Status& changed) {
  WorkFile& work = state.work;
  DirectoryFile& directory = state.directory;
  if (Status s = work.Restart(); !s.ok()) return s;
  if (Status s = work.Open(); !s.ok()) return s;
  if (Status s = StatusOf(Operation::kWriteWork, directory.CopyAsItIsInto(work.Block())); !s.ok()) {
    return s;
  }
  if (Status s = work.Finish(directory.status(), directory.handle(), directory.status().permissions,
                             state.storage.attributes);
      !s.ok()) {
    return s;
  }
  if (Status s = state.swap.PlaceSave(work.status().identity);
      state.swap.state() != NameSwap::State::kOvertaken) {
    return s;
  }
  work.Placed();
  return changed;
}

}  // namespace

Status RewriteDirectory(RewriteState& state, GivenName name) {
  DirectoryFile& directory = state.directory;
  WorkFile& work = state.work;
  RewriteStorage& room = state.storage;
  RewriteNames& names = room.names;

  // Everything that can fail early fails before anything is moved.
  bool backup_made = false;
  for (int round = 0;; ++round) {
    if (Status s = OpenAndLock(state, name); !s.ok()) return s;
    if (round == 0) {
      if (Status s = work.Open(); !s.ok()) return s;
    }
    // The work file can only take the directory file's name on the same file system.
    if (directory.status().identity.device != work.status().identity.device) {
      return ConditionRunError(Operation::kCheckFileSystem, Condition::kOtherFileSystem);
    }
    if (Status s = names.MakeBackup(); !s.ok()) return s;
    names.ShowBackup();
    bool reopen = false;
    if (Status s = RefuseExistingBackup(state.files, directory.status(), room, backup_made, reopen);
        !s.ok()) {
      return s;
    }
    if (!reopen) break;
    // Another program holding the file open keeps the removed name there.
    if (round + 1 == kLookTries) {
      return ConditionRunError(Operation::kFindBackup, Condition::kBackupExists);
    }
    if (Status s = directory.Release(); !s.ok()) return s;
  }

  // One read, as one write later: the header and the entries lie together as in the file.
  if (Status s =
          StatusOf(Operation::kReadDirectory, LoadDirectory(directory.Block(), room.directory));
      !s.ok()) {
    return s;
  }
  SortEntries(room.directory.table, 1, ENTRY_COUNT);
  if (Status s = WriteSorted(state); !s.ok()) return s;

  // Only the file this run wrote may take the user's name. The directory file stays open and
  // locked to the end: its backup is made from it, and runs take turns until then.
  if (Status s =
          state.swap.Swap(names, TEMP_FILE_NAME, directory, work.status().identity, backup_made);
      !s.ok()) {
    return s;
  }
  if (state.swap.state() == NameSwap::State::kWantsCopy) {
    if (Status s = CopyThenSortAgain(state); !s.ok()) return s;
  }
  work.Placed();
  // The new name and the backup share one folder; flush its entries.
  Status committed = state.swap.Commit();
  if (state.swap.state() == NameSwap::State::kSaveWithoutName) return KeepSave(state, committed);
  return committed;
}
