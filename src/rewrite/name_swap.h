#pragma once

#include <cstdint>

#include "files/file_system.h"
#include "files/path_text.h"
#include "rewrite/directory_file.h"
#include "rewrite/run_error.h"

// How the directory file's name passes from the old file to the sorted work file, so that at
// every instant it holds one of the two, complete. Each move is one call, and each is checked
// once made: another program may save the file, or swap the work file, at any instant.
//
//   kUntouched --Swap--> kBackupLinked --> kExchanged --> kReplaced --Commit--> kCommitted
//        |                   (hard links: the backup is a second name of the old file, made
//        |                    from the open file itself; the work file and the name trade
//        |                    files in one step, then the work file's name for the old file
//        |                    goes; without trading, the work file is renamed over the name)
//        +------Swap--> kWorkAsBackup --> kReplaced
//        |                   (no second name to be had: the work file takes the free backup
//        |                    name, then it and the old file trade names)
//        +------Swap--> kWantsCopy --PlaceCopy--> kBackupCopied --ReplaceBesideCopy--> kReplaced
//        |                   (neither a second name nor a trade: nothing has moved yet; a copy
//        |                    of the old file, made under the work file's name and flushed,
//        |                    takes the free backup name whole, then the sorted file, made anew
//        |                    under the work file's name, is renamed over the name)
//        +------Swap--> kMovedAside --> kReplaced
//                            (neither, where the name of an open file cannot be replaced: the
//                             old file becomes the backup and the work file takes the free
//                             name; only here is the name briefly empty)
//
// Where the name of an open file cannot be replaced (Windows without POSIX renames), no second
// name is made: the old file is held open for its lock to the end, and the orders without one
// serve.
//
// Another program may also save by writing into the old file itself, which changes neither
// its name nor its identity: its bytes are read again once just before the final step (so
// that such a save moves no name) and once after the folder's flush in Commit (a save since
// then went into the old file under the backup name, and the undo puts it back). Where the
// backup is a copy, the old file keeps no name after the rename: its bytes are the last look
// before it, and a save found in it at Commit (kSaveWithoutName) is copied under the work
// file's name and given the name (PlaceSave, then kOvertaken); failing that, the undo puts
// the old version back from its copy.
//
// Each move is looked at once made. After a trade, the name must reach this run's sorted file
// and the other name the old file. Where the other name holds another file, another program
// saved the file just before the trade: it is traded back, and the save is under the name
// again. Where the name holds another file, a save came just after the trade: it stays
// (kOvertaken), the old file as the backup. Either way the run ends as changed by another
// program. Where
// names cannot be traded, the work file and then the name are looked at just before each
// rename, the name last, and a free name is taken with a rename that refuses to replace where
// the system has one; a file of another program's found under the name after the last rename
// is left there (kOvertaken), since only a newer save can have put it there. What another
// program does in the one call between the last look and a plain rename cannot be seen.
//
// The old file never lies under the work file's name, but for the calls between the trade
// and the removal of that name, while the backup names it too. Undo puts the old file back
// under its name and takes away a name this run made: from kBackupLinked by removing the
// backup name (unless the name no longer reaches the old file: then the backup is its last
// name, and stays), from kExchanged by trading back first, from kWorkAsBackup by giving the
// work file its name back, from kBackupCopied by removing the copy's backup name, from
// kMovedAside and kReplaced by renaming the backup over the name. In kCommitted the folder's
// entries are on stable storage, the old file was as read, and nothing is left to undo.
class NameSwap {
 public:
  enum class State {
    kUntouched,
    kBackupLinked,
    kExchanged,
    kWorkAsBackup,
    kWantsCopy,
    kBackupCopied,
    kSaveWithoutName,
    kMovedAside,
    kReplaced,
    kOvertaken,
    kCommitted,
    kUndone
  };

  explicit NameSwap(FileSystem& files) : files_(files) {}

  State state() const { return state_; }

  // The old file, open as `old` and reached by `name`, gets the backup name, and the work file
  // (of identity `sorted`) takes its place; `folder` holds all three names.
  // `backup_made`: the backup name is a second name of the old file already, as a run ended
  // between the two steps leaves it.
  Status Swap(const char* name, const char* backup, const char* work, const char* folder,
              DirectoryFile& old, const FileIdentity& sorted, bool backup_made);
  // In kWantsCopy: the work file's name reaches a copy of the old file (of identity `copy`),
  // complete and flushed, which takes the backup name.
  Status PlaceCopy(const FileIdentity& copy);
  // Then the work file, made anew with the sorted data (of identity `sorted`), takes the name.
  Status ReplaceBesideCopy(const FileIdentity& sorted);
  // In kSaveWithoutName: the work file's name reaches a copy (of identity `save`) of what
  // another program saved into the old file after it lost its name; it takes the name.
  Status PlaceSave(const FileIdentity& save);
  // Flushes the folder that holds the names, then looks at the old file's bytes a last time.
  Status Commit();
  Status Undo();

 private:
  Status LinkBackup();
  Status LinkBackupByName();
  Status ReplaceName();
  Status Exchange();
  Status GiveWorkItsName();
  Status GiveBackWorkName();
  Status WithoutTrade();
  Status MoveAside();
  // Whether the old file still holds the bytes read: Changed() where another program wrote
  // into it.
  Status StillAsRead();
  Status CheckReplaced();

  // What a look at a name found: the file of the identity looked for itself (not through a
  // link), another file, or nothing it could tell: the look's error number, ENOENT where the
  // name reaches nothing.
  struct Sight {
    enum class Found : std::uint8_t { kIt, kAnother, kFailed };
    Found found = Found::kIt;
    int error = 0;

    bool Reached() const { return found == Found::kIt; }
    bool Another() const { return found == Found::kAnother; }
    bool Failed() const { return found == Found::kFailed; }
  };
  Sight Look(const char* name, const FileIdentity& identity);

  // What giving a file a name that should be free came to: the name taken; another file
  // holding the name by now; the file to be named found to be another (where it was to be
  // looked at again); or the error number of a call that failed.
  struct Taking {
    enum class Outcome : std::uint8_t { kTaken, kNameHeld, kFromMoved, kFailed };
    Outcome outcome = Outcome::kTaken;
    int error = 0;
  };
  Taking TakeFreeName(const char* from, const char* to, const FileIdentity* from_is);

  FileSystem& files_;
  State state_ = State::kUntouched;
  const char* name_ = nullptr;
  const char* backup_ = nullptr;
  const char* work_ = nullptr;
  const char* folder_ = nullptr;
  DirectoryFile* old_file_ = nullptr;
  FileIdentity old_;
  FileIdentity sorted_;
  // The backup made as a copy, and whether the old file has given up its last name.
  FileIdentity copy_;
  bool copied_ = false;
};
