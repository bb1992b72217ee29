#pragma once

#include <cstdint>

#include "files/file_system.h"
#include "rewrite/attribute_copy.h"
#include "rewrite/name_resolution.h"
#include "rewrite/open_file_block.h"
#include "rewrite/rewrite_names.h"
#include "rewrite/run_error.h"
#include "rewrite/work_file_name.h"

// What of the directory file's owner and group the sorted file could not be given, and the
// permission bits taken away for it: the access of a class that changed hands.
struct AccessChange {
  bool owner_lost = false;
  bool group_lost = false;
  // The directory file's.
  std::uint32_t owner = 0;
  std::uint32_t group = 0;
  // Whom the system gave the sorted file: this user, as the system knows it.
  std::uint32_t new_owner = 0;
  unsigned bits_taken = 0;

  bool any() const { return owner_lost || group_lost; }
};

// The work file's life, written down in one place. Each move is one call:
//
//   kAbsent --Open--> kOpen --Finish--> kFlushed --Placed--> kPlaced --Close--> kClosed
//      |                |                  |
//      +----------------+---- Discard -----+--> kDiscarded
//
//   kAbsent --Protect--> kProtected
//
//   kFlushed --Restart--> kAbsent  (given up, or its name has moved on: the name is free for
//   kPlaced  --Restart--> kAbsent   the next file this run makes under it)
//
// The file stays open, and so locked against another run, until it has taken the directory
// file's name or has been deleted: between a close and a rename by name, another run could
// take it over. Only a name that still reaches the file this run made is ever renamed or
// deleted as the work file. Where the system will not remove the name of an open file (SMB
// shares), the name goes once the file is closed, and only while it still reaches it; there
// the system itself refuses to remove a file that another run holds open.
// kFlushed: its data, bits, owner and attributes are on stable storage.
// kPlaced: it has become the directory file; nothing is left to delete.
// kProtected: the name given is the work file itself, so nothing may be deleted.
// Discard in kAbsent deletes a work file left over from elsewhere, unless a live run holds it
// or another program holds it locked for writing.
class WorkFile {
 public:
  enum class State { kAbsent, kOpen, kFlushed, kPlaced, kClosed, kDiscarded, kProtected };

  explicit WorkFile(FileSystem& files) : files_(files) {}

  State state() const { return state_; }
  FileSystem::Handle handle() const { return handle_; }
  // The file as this run made it.
  const FileStatus& status() const { return status_; }

  void Protect();
  Status Open();
  BlockFile& Block() { return block_; }
  // Gives it the directory file's owner (as far as the system lets this user), attributes
  // (its access rules all of them) and bits, then flushes it to stable storage. Its access is
  // never wider than the directory file's: the bits of a class whose owner or group could not
  // be kept are taken away (access_change() tells which), and bits the system would not take
  // away fail it.
  Status Finish(const FileStatus& directory, FileSystem::Handle directory_handle,
                unsigned permissions, AttributeRoom& room);
  const AccessChange& access_change() const { return access_change_; }
  // Whether the work file's name still reaches the file this run made.
  bool StillOurs();
  // It has taken the directory file's name.
  void Placed();
  // Lets go of it: its name goes too while it still reaches it. Where names cannot be traded,
  // the work file's name serves more than once: for the backup's copy, then for the sorted
  // file, and for a save that another program wrote into the old file as it lost its name.
  Status Restart();
  // For the handler: deletes it unless it has become the directory file or must not be
  // touched, and closes it.
  Status Discard();
  // At the end of the run. Once placed, its data is on stable storage under the new name, and
  // a failing close changes nothing of that.
  void CloseIfOpen();

 private:
  // What became of a file found under the work file's name: the step it came to (the open,
  // the lock or the removal) and that step's error, and whether its name was removed.
  struct Removal {
    enum class Step { kOpen, kLock, kRemove };
    Step step = Step::kOpen;
    int error = 0;
    bool removed = false;
  };
  Removal RemoveIfUnheld();
  Status RemoveLeftOver();
  Status DeleteLeftOver();

  FileSystem& files_;
  State state_ = State::kAbsent;
  // Restarted: this run has had a file under the name before.
  bool renewed_ = false;
  FileSystem::Handle handle_ = -1;
  FileStatus status_;
  AccessChange access_change_;
  OpenFileBlock block_{files_};
};

// Whether a resolved name, split, reaches the work file in the current folder, however
// written. `target` is what the name reaches, links followed; null where it reaches nothing.
bool DesignatesWorkFile(FileSystem& files, const RewriteNames& resolved, const FileStatus* target);
