#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/file_system.h"
#include "app/open_file_block.h"

inline constexpr std::string_view TEMP_FILE_NAME = "TEMP$$$$.$$$";

// The work file's life, written down in one place. Each move is one call:
//
//   kAbsent --Open--> kOpen --Finish--> kClosed --PlaceAt--> kPlaced
//      |                |                   |
//      |           CloseIfOpen              |
//      |                v                   |
//      +----------> Discard <---------------+  --> kDiscarded
//
//   kAbsent --Protect--> kProtected
//
// kPlaced: the work file has become the directory file; nothing is left to delete.
// kProtected: the name given is the work file itself, so nothing may be deleted.
// Discard in kAbsent deletes a work file left over from elsewhere, unless a live run holds it.
class WorkFile {
 public:
  enum class State { kAbsent, kOpen, kClosed, kPlaced, kDiscarded, kProtected };

  explicit WorkFile(FileSystem& files) : files_(files) {}

  State state() const { return state_; }

  void Protect();
  void Open();
  // The open work file, for the passes that write it.
  BlockFile& Block();
  // Gives it its final permission bits, flushes it to stable storage and closes it.
  void Finish(unsigned permissions);
  // Moves it to the directory file's name, which must be free.
  void PlaceAt(const std::string& name);

  // For the handler: closes it if it is open; the failure, if any, is given back so that the
  // undoing can go on.
  std::optional<RunError> CloseIfOpen();
  // For the handler: deletes it unless it has become the directory file or must not be
  // touched.
  void Discard();

 private:
  FileSystem& files_;
  State state_ = State::kAbsent;
  FileSystem::Handle handle_ = -1;
  std::optional<OpenFileBlock> block_;
};
