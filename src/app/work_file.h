#pragma once

#include <optional>
#include <string>

#include "app/file_system.h"
#include "app/open_file_block.h"

inline constexpr char TEMP_FILE_NAME[] = "TEMP$$$$.$$$";

// The work file's life, written down in one place. Each move is one call:
//
//   kAbsent --Open--> kOpen --Finish--> kFlushed --PlaceAt--> kPlaced
//      |                |                  |
//      +----------------+---- Discard -----+--> kDiscarded
//
//   kAbsent --Protect--> kProtected
//
// The file stays open, and so locked against another run, until it has taken the directory
// file's name or has been deleted: between a close and a rename by name, another run could
// take it over.
// kFlushed: its data and final permission bits are on stable storage.
// kPlaced: it has become the directory file; nothing is left to delete.
// kProtected: the name given is the work file itself, so nothing may be deleted.
// Discard in kAbsent deletes a work file left over from elsewhere, unless a live run holds it.
class WorkFile {
 public:
  enum class State { kAbsent, kOpen, kFlushed, kPlaced, kDiscarded, kProtected };

  explicit WorkFile(FileSystem& files) : files_(files) {}

  FileSystem::Handle handle() const { return handle_; }

  void Protect();
  void Open();
  // The open work file, for the passes that write it.
  BlockFile& Block();
  // Gives it its final permission bits and flushes it to stable storage.
  void Finish(unsigned permissions);
  // Moves it to the directory file's name, which must be free, then closes it.
  void PlaceAt(const std::string& name);
  // For the handler: deletes it unless it has become the directory file or must not be
  // touched, and closes it.
  void Discard();

 private:
  FileSystem& files_;
  State state_ = State::kAbsent;
  FileSystem::Handle handle_ = -1;
  std::optional<OpenFileBlock> block_;
};
