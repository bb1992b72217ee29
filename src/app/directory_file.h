#pragma once

#include <optional>
#include <string>

#include "app/file_system.h"
#include "app/open_file_block.h"

// The user's directory file through the rewrite. It is only ever read, then moved aside:
//
//   kUnopened --Open--> kOpen --Close--> kClosed --MoveToBackup--> kBackedUp --Replaced-->
//   kReplaced
//                         |                                           |
//                    CloseIfOpen                                RestoreBackup
//                         v                                           v
//                      kClosed                                    kRestored
//
// From kBackedUp until kReplaced its data lies only under the backup name, so the handler
// puts it back under its own name before anything else is undone.
class DirectoryFile {
 public:
  enum class State { kUnopened, kOpen, kClosed, kBackedUp, kReplaced, kRestored };

  explicit DirectoryFile(FileSystem& files) : files_(files) {}

  FileSystem::Handle handle() const { return handle_; }
  // The permission bits it had when it was opened.
  unsigned permissions() const { return permissions_; }

  void Open(const std::string& name);
  BlockFile& Block();
  void Close();
  void MoveToBackup(const std::string& backup_name);
  // The work file has taken its name: the rewrite is done and nothing is to be undone.
  void Replaced();

  // For the handler: closes it if it is open; the failure, if any, is given back so that the
  // undoing can go on.
  std::optional<RunError> CloseIfOpen();
  void RestoreBackup();

 private:
  FileSystem& files_;
  State state_ = State::kUnopened;
  FileSystem::Handle handle_ = -1;
  unsigned permissions_ = 0;
  std::string name_;
  std::string backup_name_;
  std::optional<OpenFileBlock> block_;
};
