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
//        +------Swap--> kExchanged --> kReplaced
//        |                   (no hard links: the two names trade files, then the work
//        |                    file's name, now the old file's, becomes the backup)
//        +------Swap--> kMovedAside --> kReplaced
//                            (neither: the old file becomes the backup and the work file
//                             takes the free name; only here is the name briefly empty)
//
// Undo puts the old file back under its name and takes away a backup name this run made:
// from kBackupLinked by removing the backup name, from kExchanged by trading back, from
// kMovedAside and kReplaced by renaming the backup over the name. In kCommitted the folder's
// entries are on stable storage and nothing is left to undo.
class NameSwap {
 public:
  enum class State {
    kUntouched,
    kBackupLinked,
    kExchanged,
    kMovedAside,
    kReplaced,
    kCommitted,
    kUndone
  };

  explicit NameSwap(FileSystem& files) : files_(files) {}

  State state() const { return state_; }

  // The old file under `name` (of this identity) gets the backup name, and the work file takes
  // its place.
  Status Swap(const char* name, const char* backup, const char* work, const FileIdentity& old);
  // Flushes the folder that holds both names.
  Status Commit(const char* folder);
  Status Undo();

 private:
  Status Exchange();
  Status MoveAside();

  FileSystem& files_;
  State state_ = State::kUntouched;
  const char* name_ = nullptr;
  const char* backup_ = nullptr;
  const char* work_ = nullptr;
  FileIdentity old_;
};
