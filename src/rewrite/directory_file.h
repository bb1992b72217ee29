#pragma once

#include "files/file_system.h"
#include "rewrite/open_file_block.h"
#include "rewrite/read_image.h"
#include "rewrite/run_error.h"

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
//
// What is read from it is kept (the ReadImage): another program that saves by writing into the
// file itself changes neither its name nor its identity, so only the bytes can tell whether the
// file still holds the version that was sorted.
class DirectoryFile {
 public:
  enum class State { kUnopened, kOpen, kLocked, kClosed };

  DirectoryFile(FileSystem& files, ReadImage& image) : files_(files), image_(image) {}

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
  // Reads the file again from its start: `as_read` tells whether it holds exactly the bytes
  // read through Block() since it was opened, and is as long as it was then. Gives the error
  // number of a read that failed.
  int StillAsRead(bool& as_read);
  // Writes the file as read into `to`, the part past the directory's length (which the sort
  // never reads) taken from the file now. Gives the error number of a transfer that failed.
  int CopyInto(BlockFile& to);
  // Writes the file as it is now, whole, into `to`: what another program saved into it.
  int CopyAsItIsInto(BlockFile& to);
  // Closes it and gives up its lock, so that it can be opened and locked again.
  Status Release();
  // At the end of the run: closes it if it is still open and gives the close's failure.
  Status CloseIfOpen();

 private:
  FileSystem& files_;
  State state_ = State::kUnopened;
  FileSystem::Handle handle_ = -1;
  FileStatus status_;
  ReadImage& image_;
  OpenFileBlock block_{files_};
};
