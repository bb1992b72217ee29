#pragma once

#include <map>
#include <string>

#include "fake_file_system.h"

// What the user's directory file has become after a run.
enum class DirectoryAfter {
  // Under its own name as it was (the same file); a backup name holds what it held before.
  kUnchanged,
  // Under its own name fully sorted, a new file with the old permission bits and owner-write;
  // the old file itself under the backup name.
  kSorted,
  // Putting the backup back failed: the old file under the backup name, the sorted copy in
  // the work file, nothing under the directory file's name.
  kBackupAndWorkOnly,
};

enum class WorkAfter {
  kGone,
  // Exactly as before the run: another run's file, or a name that may not be touched.
  kAsBefore,
  // Left in place by a failure of the handler.
  kKept,
  kKeptSorted,
};

struct Promise {
  // Absolute names in the fake tree.
  std::string directory;
  std::string backup;
  DirectoryAfter directory_after;
  WorkAfter work_after;
};

// The promise to the user, checked over the whole tree: the directory file, its backup and
// the work file are as stated, every other name is exactly as before, and no file is left
// open.
void ExpectPromiseKept(const std::map<std::string, FakeFile>& before, const FakeFileSystem& after,
                       const Promise& promise);
