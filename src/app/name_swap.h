#pragma once

#include "app/file_system.h"
#include "app/path_text.h"
#include "app/run_error.h"

// How the directory file's name passes from the old file to the sorted work file, so that at
// every instant it holds one of the two, complete. Each move is one call:
//
//   kUntouched --Swap--> kBackupLinked --> kReplaced --Commit--> kCommitted
//        |                   (hard links: the backup is a second name of the old file,
//        |                    then the work file is renamed over the name)
//        +------Swap--> kWorkAsBackup --> kReplaced
//        |                   (no second name to be had: the work file takes the free backup
//        |                    name, then it and the old file trade names)
//        +------Swap--> kMovedAside --> kReplaced
//                            (neither: the old file becomes the backup and the work file
//                             takes the free name; only here is the name briefly empty)
//
// The old file never lies under the work file's name, which the next run would take for a
// left-over and delete. Undo puts the old file back under its name and takes away a name this
// run made: from kBackupLinked by removing the backup name, from kWorkAsBackup by giving the
// work file its name back, from kMovedAside and kReplaced by renaming the backup over the
// name. In kCommitted the folder's entries are on stable storage and nothing is left to undo.
class NameSwap {
 public:
  enum class State {
    kUntouched,
    kBackupLinked,
    kWorkAsBackup,
    kMovedAside,
    kReplaced,
    kCommitted,
    kUndone
  };

  explicit NameSwap(FileSystem& files) : files_(files) {}

  State state() const { return state_; }

  // The old file under `name` (of identity `old`) gets the backup name, and the work file (of
  // identity `sorted`) takes its place.
  Status Swap(const char* name, const char* backup, const char* work, const FileIdentity& old,
              const FileIdentity& sorted);
  // Flushes the folder that holds both names.
  Status Commit(const char* folder);
  Status Undo();

 private:
  Status Exchange();
  Status GiveWorkItsName();
  Status MoveAside();

  FileSystem& files_;
  State state_ = State::kUntouched;
  const char* name_ = nullptr;
  const char* backup_ = nullptr;
  const char* work_ = nullptr;
  FileIdentity old_;
  FileIdentity sorted_;
};
