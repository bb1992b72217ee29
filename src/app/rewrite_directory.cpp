#include "app/rewrite_directory.h"

#include <cerrno>

#include "app/backup_name.h"
#include "app/case_match.h"
#include "app/name_resolution.h"
#include "console/ascii_upper.h"
#include "directory/dir_layout.h"
#include "directory/directory_passes.h"
#include "directory/entry_sort.h"

namespace {

// The directory and every name the rewrite uses live in fixed storage: from the answer on,
// nothing is allocated.
constinit DirHeader header{};
constinit DirectoryTable table{};
constinit PathText name{};
constinit PathText backup{};
constinit PathText folder{};
constinit CaseMatch backup_match{};
// An existing backup as it is spelt on disk, for the reason of the refusal.
constinit PathText found_backup{};

// A backup name that is only a second name of the directory file itself is what a run ended
// between making the backup and taking the name leaves behind: not a backup, and it goes.
// Any other file of the backup name, in any letter case, stops the run before anything moves.
Status RefuseExistingBackup(FileSystem& files, const FileStatus& directory, RewriteNames& names) {
  if (const int error =
          FindInAnyCase(files, folder.c_str(), LastComponent(backup.view()), backup_match)) {
    return Check(Operation::kFindBackup, error);
  }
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
      !AsciiEqualInAnyCase(LastComponent(backup.view()), LastComponent(name.view())) &&
      files.StatName(found_backup.c_str(), false, named) == 0 &&
      named.identity == directory.identity) {
    names.backup = backup.c_str();
    return Check(Operation::kRemoveStaleBackup, files.Unlink(found_backup.c_str()));
  }
  return Check(Operation::kFindBackup, EEXIST);
}

}  // namespace

Status RewriteDirectory(FileSystem& files, RewriteState& state, std::string_view typed_name,
                        std::string_view shown_name) {
  DirectoryFile& directory = state.directory;
  WorkFile& work = state.work;
  RewriteNames& names = state.names;

  // Everything that can fail early fails before anything is moved.
  names.directory = name.c_str();
  // Through links, the file they lead to: it is sorted where it lies, its backup beside it,
  // and the links stay as they are.
  if (Status s = ResolveName(files, typed_name, shown_name, name); !s.ok()) return s;
  // One look serves the refusal and the opening.
  FileStatus named;
  const int looked = files.StatName(name.c_str(), true, named);
  if (DesignatesWorkFile(files, name, looked == 0 ? &named : nullptr)) {
    work.Protect();
    return Check(Operation::kRefuseWorkFile, EINVAL);
  }
  if (Status s = directory.Open(name.c_str(), looked, named); !s.ok()) return s;
  if (Status s = work.Open(); !s.ok()) return s;
  // The work file can only take the directory file's name on the same file system.
  if (directory.status().identity.device != work.status().identity.device) {
    return Check(Operation::kCheckFileSystem, EXDEV);
  }
  if (Status s = MakeBackupName(name.view(), backup); !s.ok()) return s;
  names.backup = backup.c_str();
  DirectoryPart(name.view(), folder);
  names.folder = folder.c_str();
  if (Status s = RefuseExistingBackup(files, directory.status(), names); !s.ok()) return s;

  if (Status s = Check(Operation::kReadDirectory, ReadHeader(directory.Block(), header)); !s.ok()) {
    return s;
  }
  if (Status s = Check(Operation::kWriteWork, WriteHeader(work.Block(), header)); !s.ok()) {
    return s;
  }
  if (Status s = Check(Operation::kReadDirectory, LoadEntries(directory.Block(), table)); !s.ok()) {
    return s;
  }
  SortEntries(table, 1, ENTRY_COUNT);
  if (Status s = Check(Operation::kWriteWork, StoreEntries(table, work.Block())); !s.ok()) {
    return s;
  }
  // A read-only directory file becomes an ordinary one; a private one stays private.
  if (Status s = work.Finish(directory.status(), directory.handle(),
                             directory.status().permissions | 0200);
      !s.ok()) {
    return s;
  }
  if (Status s = directory.Close(); !s.ok()) return s;

  // Only the file this run wrote may take the user's name.
  if (!work.StillOurs()) return Check(Operation::kFinalRename, ENOENT);
  if (Status s = state.swap.Swap(name.c_str(), backup.c_str(), TEMP_FILE_NAME,
                                 directory.status().identity, work.status().identity);
      !s.ok()) {
    return s;
  }
  work.Placed();
  // The new name and the backup share one folder; flush its entries.
  return state.swap.Commit(folder.c_str());
}
