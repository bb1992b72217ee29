#pragma once

#include <cstdint>

#include "files/file_system.h"
#include "rewrite/directory_file.h"
#include "rewrite/rewrite_names.h"
#include "rewrite/run_error.h"

// How the directory file's name passes from the old file to the sorted work file, so that at
// every instant it holds one of the two, complete. Swap takes the first of four orders the
// system allows; each move is one call, looked at once made, since another program may save
// the file or take the work file's name at any instant.
//
//   link order:       kUntouched -> kBackupLinked -> kExchanged -> kReplaced -> kCommitted
//                                             \-----------------------^ (no trade: a plain rename)
//   exchange order:   kUntouched -> kWorkAsBackup -> kReplaced -> kCommitted
//   copy order:       kUntouched -> kWantsCopy -> kBackupCopied -> kReplaced -> kCommitted
//   move-aside order: kUntouched -> kMovedAside -> kReplaced -> kCommitted
//
// Every edge (kMoves in name_swap.cpp, which each move is checked against):
//
//   kUntouched       -> kBackupLinked     link order: the open old file gets the backup name
//                                         too (or a run ended between the steps left it so)
//                    -> kWorkAsBackup     exchange order: no second name; the work file takes
//                                         the free backup name
//                    -> kWantsCopy        copy order: neither a second name nor a trade
//                    -> kMovedAside       move-aside order: neither, and the name of an open
//                                         file cannot be replaced; the old file takes the
//                                         backup name
//   kBackupLinked    -> kExchanged        the work file and the name trade files
//                    -> kReplaced         no trade: the work file renamed over the name
//                    -> kUndone           Undo: the backup name taken away
//   kExchanged       -> kReplaced         the work file's name for the old file removed
//                    -> kBackupLinked     traded back: a save the trade took is under the name
//                                         again (after a look, or by Undo)
//                    -> kOvertaken        a save took the name after the trade (or by Undo)
//   kWorkAsBackup    -> kReplaced         the backup name and the name trade files (also where
//                                         a look after, or the trade back, failed: the undo
//                                         puts the old file back)
//                    -> kUntouched        no trade: the work file has its name back, and the
//                                         copy or move-aside order follows
//                    -> kOvertaken        a save took the name after the trade
//                    -> kUndone           another file took the work file's name first, and has
//                                         it back; or Undo
//   kWantsCopy       -> kBackupCopied     PlaceCopy: a flushed copy takes the backup name
//   kBackupCopied    -> kReplaced         ReplaceBesideCopy: the sorted file, made anew, is
//                                         renamed over the name
//                    -> kUndone           another file took the work file's name first; or Undo
//   kMovedAside      -> kReplaced         the work file takes the free name
//                    -> kOvertaken        a save took the free name first (or by Undo)
//                    -> kUndone           a save had been moved aside and is back; or Undo
//   kReplaced        -> kCommitted        Commit: the folder flushed, the old file as read
//                    -> kSaveWithoutName  Commit, copy order: a save went into the old file
//                                         after it lost its last name
//                    -> kOvertaken        a newer save under the name, found by a look or Undo
//                    -> kUndone           Undo: the backup renamed over the name
//   kSaveWithoutName -> kOvertaken        PlaceSave: the save, copied out, takes the name (or a
//                                         newer one is found by Undo)
//                    -> kUndone           Undo
//   kOvertaken, kCommitted, kUndone: the end. In kOvertaken another program's save has the
//   name and the old file is the backup; the run ends as changed by another program.
//
// What the edges do not say:
// - Where the name of an open file cannot be replaced (Windows without POSIX renames), no
//   second name is made: the old file is held open for its lock to the end, and a second name
//   would fix the name to it.
// - A save written into the old file itself changes neither its name nor its identity: its
//   bytes are read again just before the final step (so that such a save moves no name) and
//   after the folder's flush in Commit (a save since then is under the backup name, and the
//   undo puts it back). In the copy order the old file has no name after the rename: a save
//   found in it then is kSaveWithoutName.
// - Where names cannot be traded, the work file and then the name are looked at just before
//   each rename, the name last, and a free name is taken by a rename that refuses to replace
//   where the system has one. What another program does in the one call between the last look
//   and a plain rename cannot be seen.
// - The old file lies under the work file's name only between the trade and the removal of
//   that name, while the backup names it too. Undo takes away only names that still reach
//   this run's files: a backup that is the old data's last name stays.
class NameSwap {
 public:
  enum class State : std::uint8_t {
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

  // Whether the table has the edge.
  static bool Allows(State from, State to);

  // Told of each move, for the tests that drive every order; a run has none.
  class Watcher {
   public:
    virtual void Moved(State from, State to) = 0;

   protected:
    ~Watcher() = default;
  };

  explicit NameSwap(FileSystem& files) : files_(files) {}

  State state() const { return state_; }
  void Watch(Watcher* watcher) { watcher_ = watcher; }

  // The old file, open as `old` and reached by the directory file's name, gets the backup
  // name, and the work file `work` (of identity `sorted`) takes its place; the names' folder
  // holds all three. `names` and `work` outlive the swap. `backup_made`: the backup name is a
  // second name of the old file already, as a run ended between the two steps leaves it.
  Status Swap(const RewriteNames& names, const char* work, DirectoryFile& old,
              const FileIdentity& sorted, bool backup_made);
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
  // The one place state_ changes: the edge must be in the table (an illegal one aborts where
  // assertions are on).
  void MoveTo(State next);

  // The orders, from kUntouched.
  Status LinkOrder();
  Status LinkOrderByName();
  Status ExchangeOrder();
  Status OrderWithoutTrade();
  Status MoveAsideOrder();
  // The link order's second half, from kBackupLinked.
  Status ReplaceName();

  Status GiveBackWorkName();
  Status GiveWorkItsName();
  Status TradeBack();
  // Whether the old file still holds the bytes read: Changed() where another program wrote
  // into it.
  Status StillAsRead();
  Status CheckReplaced();
  // Flushes the folder's entries; some file systems cannot, and there nothing more is to be
  // done.
  Status FlushFolder(Operation operation);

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
  // For the undo: whether a name still reaches this run's file; a look that fails, but for a
  // name that reaches nothing, fails it.
  Status StillReaches(const char* name, const FileIdentity& identity, bool& reaches);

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
  Watcher* watcher_ = nullptr;
  const RewriteNames* names_ = nullptr;
  const char* work_ = nullptr;
  DirectoryFile* old_file_ = nullptr;
  FileIdentity old_;
  FileIdentity sorted_;
  // The backup made as a copy, and whether the old file has given up its last name.
  FileIdentity copy_;
  bool copied_ = false;
};
