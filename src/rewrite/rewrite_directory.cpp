#include "rewrite/rewrite_directory.h"

#include <cerrno>

#include "directory/dir_layout.h"
#include "directory/directory_passes.h"
#include "directory/entry_sort.h"
#include "files/case_match.h"
#include "rewrite/backup_name.h"
#include "rewrite/name_resolution.h"
#include "text/ascii_upper.h"

namespace {

// A few looks at a name that keeps being given to new files; beyond that another program is
// saving it again and again.
constexpr int kLookTries = 8;

// Where the file system ignores letter case, a name as typed reaches the file under letters of
// its own: the name and its backup are then spelt as on disk, as where case matters, so that
// the backup's letters never depend on how the name was typed.
Status SpellAsOnDisk(RewriteStorage& room) {
  const CaseMatch& spelt = room.name_match;
  if (spelt.count != 1 || spelt.exact) return Status();
  room.name.Truncate(room.name.size() - LastComponent(room.name.view()).size());
  if (!room.name.Append(spelt.first.view())) {
    return SystemRunError(Operation::kResolveName, ENAMETOOLONG);
  }
  return MakeBackupName(room.name.view(), room.backup);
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
                            RewriteNames& names, bool& backup_made, bool& reopen) {
  PathText& backup = room.backup;
  CaseMatch& backup_match = room.backup_match;
  PathText& found_backup = room.found_backup;
  if (const int error =
          FindBothInAnyCase(files, room.folder.c_str(), LastComponent(room.name.view()),
                            room.name_match, LastComponent(backup.view()), backup_match)) {
    return StatusOf(Operation::kFindBackup, error);
  }
  if (Status s = SpellAsOnDisk(room); !s.ok()) return s;
  if (backup_match.count == 0) return Status();
  // The entry found, in its own spelling: on a file system that ignores case it may differ
  // from the backup name made from the name as typed.
  const bool found = found_backup.Assign(backup.view().substr(
                         0, backup.size() - LastComponent(backup.view()).size())) &&
                     found_backup.Append(backup_match.first.view());
  if (found) names.backup = found_backup.c_str();
  // A second name of the directory file, and not its own name in another spelling: on a file
  // system that ignores case both would be one name, and the file its only copy.
  FileStatus named;
  if (backup_match.count == 1 && found &&
      !AsciiEqualInAnyCase(LastComponent(backup.view()), LastComponent(room.name.view())) &&
      files.StatName(found_backup.c_str(), false, named) == 0 &&
      named.identity == directory.identity) {
    // Spelt as this run would make it, it is the backup already made.
    if (backup_match.first.view() == LastComponent(backup.view()) &&
        files.ReplacesNamesOfOpenFiles(found_backup.c_str())) {
      backup_made = backup.Assign(found_backup.view());
      names.backup = backup.c_str();
      if (backup_made) return Status();
    }
    names.backup = backup.c_str();
    if (const int error = files.Unlink(found_backup.c_str())) {
      return StatusOf(Operation::kRemoveStaleBackup, error);
    }
    reopen = !files.ReplacesNamesOfOpenFiles(found_backup.c_str());
    return Status();
  }
  return StatusOf(Operation::kFindBackup, EEXIST);
}

// A missing name whose backup exists is what a run ended between its two renames leaves
// where names cannot be traded: the reason then tells how to put the file back. But while a
// run holds the backup's file locked, that run is between those renames and about to finish:
// the file is being sorted, and putting the backup back would undo a good sort.
Status NoteBackupOfMissing(FileSystem& files, RewriteStorage& room, RewriteNames& names,
                           const Status& missing) {
  FileStatus backup;
  if (!MakeBackupName(room.name.view(), room.backup).ok() ||
      files.StatName(room.backup.c_str(), false, backup) != 0) {
    return missing;
  }
  FileSystem::Handle held = -1;
  if (backup.type == FileType::kRegular &&
      files.Open(room.backup.c_str(), OpenMode::kReadNoFollow, held) == 0) {
    const int locked = files.Lock(held);
    (void)files.Close(held);
    if (locked == EWOULDBLOCK) return StatusOf(Operation::kLockDirectory, locked);
  }
  names.backup = room.backup.c_str();
  return missing;
}

// Finds the file the name means, opens it and takes its lock, looking again while another
// program keeps giving the name to new files.
Status OpenAndLock(FileSystem& files, RewriteState& state, GivenName name) {
  RewriteStorage& room = state.storage;
  for (int look = 0; look < kLookTries; ++look) {
    // Through links, the file they lead to: it is sorted where it lies, its backup beside it,
    // and the links stay as they are.
    if (Status s = ResolveName(files, name, room.name, room.resolution); !s.ok()) {
      return s;
    }
    // One look serves the refusal and the opening.
    FileStatus named;
    const int looked = files.StatName(room.name.c_str(), true, named);
    if (DesignatesWorkFile(files, room.name, looked == 0 ? &named : nullptr, room.resolution)) {
      state.work.Protect();
      return StatusOf(Operation::kRefuseWorkFile, EINVAL);
    }
    if (Status s = state.directory.Open(room.name.c_str(), looked, named); !s.ok()) {
      if (s.error().operation == Operation::kOpenDirectory && s.error().system_error == ENOENT) {
        return NoteBackupOfMissing(files, room, state.names, s);
      }
      return s;
    }
    bool moved = false;
    if (Status s = state.directory.Lock(room.name.c_str(), moved); !s.ok() || !moved) return s;
  }
  return StatusOf(Operation::kNameChanged, EBUSY);
}

// The sorted directory into the work file, flushed with the old file's access.
Status WriteSorted(RewriteState& state) {
  RewriteStorage& room = state.storage;
  WorkFile& work = state.work;
  if (Status s = StatusOf(Operation::kWriteWork, WriteHeader(work.Block(), room.header)); !s.ok()) {
    return s;
  }
  if (Status s = StatusOf(Operation::kWriteWork, StoreEntries(room.table, work.Block())); !s.ok()) {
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

Status RewriteDirectory(FileSystem& files, RewriteState& state, GivenName name) {
  DirectoryFile& directory = state.directory;
  WorkFile& work = state.work;
  RewriteNames& names = state.names;
  RewriteStorage& room = state.storage;

  // Everything that can fail early fails before anything is moved.
  names.directory = room.name.c_str();
  bool backup_made = false;
  for (int round = 0;; ++round) {
    if (Status s = OpenAndLock(files, state, name); !s.ok()) return s;
    if (round == 0) {
      if (Status s = work.Open(); !s.ok()) return s;
    }
    // The work file can only take the directory file's name on the same file system.
    if (directory.status().identity.device != work.status().identity.device) {
      return StatusOf(Operation::kCheckFileSystem, EXDEV);
    }
    if (Status s = MakeBackupName(room.name.view(), room.backup); !s.ok()) return s;
    names.backup = room.backup.c_str();
    FolderOf(room.name.view(), room.folder);
    names.folder = room.folder.c_str();
    bool reopen = false;
    if (Status s =
            RefuseExistingBackup(files, directory.status(), room, names, backup_made, reopen);
        !s.ok()) {
      return s;
    }
    if (!reopen) break;
    // Another program holding the file open keeps the removed name there.
    if (round + 1 == kLookTries) return StatusOf(Operation::kFindBackup, EEXIST);
    if (Status s = directory.Release(); !s.ok()) return s;
  }

  if (Status s = StatusOf(Operation::kReadDirectory, ReadHeader(directory.Block(), room.header));
      !s.ok()) {
    return s;
  }
  if (Status s = StatusOf(Operation::kReadDirectory, LoadEntries(directory.Block(), room.table));
      !s.ok()) {
    return s;
  }
  SortEntries(room.table, 1, ENTRY_COUNT);
  if (Status s = WriteSorted(state); !s.ok()) return s;

  // Only the file this run wrote may take the user's name. The directory file stays open and
  // locked to the end: its backup is made from it, and runs take turns until then.
  if (Status s =
          state.swap.Swap(room.name.c_str(), room.backup.c_str(), TEMP_FILE_NAME,
                          room.folder.c_str(), directory, work.status().identity, backup_made);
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
