#pragma once

#include <cstddef>
#include <string_view>

#include "files/path_text.h"
#include "rewrite/run_error.h"
#include "text/text_part.h"

// The names a rewrite works with, as found on disk: the directory file's, split once into the
// folder that holds it and its last component, and its backup's beside it. The rewrite's calls
// are given these, and the reason for a failure names them. Fixed storage, in the rewrite's:
// nothing is allocated once the answer is given.
class RewriteNames {
 public:
  // Where the name is resolved into: the file to sort, its links followed. Split() takes it
  // as final; until then a failure names it as far as resolving got. The backup and folder
  // of an earlier resolving stay shown until made again.
  PathText& Resolving();
  void Split();
  // Its last component spelt another way (as found on disk); false, the name left without a
  // last component, where that does not fit.
  bool Respell(std::string_view last);
  // The backup name beside it: its name up to the first "." of the last component, then
  // ".OLD". Not yet one that a reason names: ShowBackup() makes it so.
  Status MakeBackup();
  void ShowBackup() { shown_ = Shown::kMade; }
  // A file of the backup name, found in another spelling `last`: from now on the reason names
  // it as found. False where that does not fit.
  bool FindBackup(std::string_view last);
  // The backup found is the one this run would make: it becomes the backup, and is shown.
  bool AdoptFoundBackup();

  // The directory file: the name as resolved, "" until then.
  const char* directory() const { return directory_.c_str(); }
  std::string_view last() const { return TextPart(directory_.view(), last_at_); }
  // The folder that holds it, as a name that can be opened.
  const char* folder() const { return folder_.c_str(); }
  // The backup, as this run makes it, and its last component.
  const char* backup() const { return backup_.c_str(); }
  std::string_view backup_last() const { return TextPart(backup_.view(), backup_last_at_); }
  // The file of the backup name, as spelt on disk.
  const char* found_backup() const { return found_backup_.c_str(); }

  // What a reason names: null for a name not known yet.
  const char* shown_backup() const;
  const char* shown_folder() const { return split_ ? folder_.c_str() : nullptr; }

 private:
  enum class Shown { kNone, kMade, kFound };

  PathText directory_;
  std::size_t last_at_ = 0;
  PathText folder_;
  bool split_ = false;
  PathText backup_;
  std::size_t backup_last_at_ = 0;
  PathText found_backup_;
  Shown shown_ = Shown::kNone;
};
