#pragma once

#include "files/file_system.h"
#include "files/run_error.h"
#include "rewrite/open_file_block.h"

// The user's directory file through the rewrite. It is only ever read:
//
//   kUnopened --Open--> kOpen --Lock--> kLocked --CloseIfOpen--> kClosed
//                                 |         |
//                                 |         +--Release--> kUnopened  (to be opened anew)
//                                 +--> kUnopened  (the name has moved on meanwhile)
//
// Runs take turns: the file stays open and locked until the run ends, so that a second run on
// it waits its turn and the names it has moved are its own to check and undo. Once locked, the
// name must still reach the file opened: another program may have saved a new file under it
// between the look and the lock, and that is the file to sort, looked up anew. Its names are
// moved by the name swap, never through this file.
class DirectoryFile {
 public:
  enum class State { kUnopened, kOpen, kLocked, kClosed };

  explicit DirectoryFile(FileSystem& files) : files_(files) {}

  State state() const { return state_; }
  FileSystem::Handle handle() const { return handle_; }
  // The file as it was when opened: which one it is, its bits and owner.
  const FileStatus& status() const { return status_; }

  // Opens a regular file for reading; anything else is refused before it is opened. `looked`
  // and `named` are what looking the name up (links followed) gave: its error, or the file.
  Status Open(const char* name, int looked, const FileStatus& named);
  // Takes the lock; `moved` tells that the name no longer reaches the file, which is closed.
  Status Lock(const char* name, bool& moved);
  BlockFile& Block() { return block_; }
  // Closes it and gives up its lock, so that it can be opened and locked again.
  Status Release();
  // At the end of the run: closes it if it is still open and gives the close's failure.
  Status CloseIfOpen();

 private:
  FileSystem& files_;
  State state_ = State::kUnopened;
  FileSystem::Handle handle_ = -1;
  FileStatus status_;
  OpenFileBlock block_{files_};
};
