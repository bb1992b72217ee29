#include "app/rewrite_directory.h"

#include <cerrno>

#include "app/backup_name.h"
#include "app/name_resolution.h"
#include "app/program.h"
#include "directory/dir_layout.h"
#include "directory/directory_passes.h"
#include "directory/entry_sort.h"

namespace {

// The directory lives in fixed storage for the whole run; nothing is allocated for it.
constinit DirHeader header{};
constinit DirectoryTable table{};

}  // namespace

void RewriteDirectory(Program& program, std::string_view shown_name) {
  DirectoryFile& directory = program.directory;
  WorkFile& work = program.work;

  const std::string name = ResolveName(program.files, shown_name);
  if (DesignatesWorkFile(program.files, name)) {
    work.Protect();
    throw SystemRunError(Operation::kRefuseWorkFile, EINVAL);
  }

  directory.Open(name);
  work.Open();
  // The work file can only take the directory file's name on the same file system.
  const std::optional<FileIdentity> here = program.files.Identify(".");
  const std::optional<FileIdentity> there = program.files.Identify(DirectoryPart(name));
  if (here && there && here->device != there->device) {
    throw SystemRunError(Operation::kCheckFileSystem, EXDEV);
  }
  program.files.CopyOwnership(directory.handle(), work.handle());
  ReadHeader(directory.Block(), header);
  WriteHeader(work.Block(), header);
  LoadEntries(directory.Block(), table);
  directory.Close();

  // From here until the work file takes its name, the data lies under the backup name.
  const std::string backup_name = MakeBackupName(name);
  const std::string backup_last = backup_name.substr(backup_name.find_last_of('/') + 1);
  if (program.files.Exists(backup_name) ||
      program.files.FindInAnyCase(DirectoryPart(name), backup_last).count > 0) {
    throw SystemRunError(Operation::kBackupRename, EEXIST);
  }
  directory.MoveToBackup(backup_name);

  SortEntries(table, 1, ENTRY_COUNT);
  StoreEntries(table, work.Block());
  // A read-only directory file becomes an ordinary one; a private one stays private.
  work.Finish(directory.permissions() | 0200);
  work.PlaceAt(name);
  directory.Replaced();
  // The new name and the backup share one directory; flush its entries.
  program.files.SyncDirectory(Operation::kSyncDirectory, DirectoryPart(name));
}
