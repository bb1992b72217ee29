#pragma once

#include <map>
#include <string>

#include "memory_file_system.h"

// What the user's directory file has become after a run.
enum class DirectoryAfter {
  // Under its own name as it was (the same file); the backup name as it was before.
  kUnchanged,
  // Under its own name fully sorted, a new file with the old permission bits and owner-write;
  // the old file itself under the backup name.
  kSorted,
  // The run could not finish its undoing (the fatal report said so), or was killed: the name
  // still holds complete data, the old or the sorted, and a backup it made is the old file
  // (or, while the name holds the old file, the sorted copy).
  kComplete,
};

enum class WorkAfter {
  kGone,
  // Exactly as before the run: another run's file, or a name that may not be touched.
  kAsBefore,
  // Whatever the handler could not remove.
  kAny,
};

struct Promise {
  // Absolute names in the tree.
  std::string directory;
  std::string backup;
  DirectoryAfter directory_after;
  WorkAfter work_after;
  // False where another process has taken the backup name: the test looks at it itself.
  bool backup_is_ours = true;
};

using Tree = std::map<std::string, MemoryFile>;

// The promise to the user, checked over the whole tree: the directory file, its backup and
// the work file are as stated, and every other name is exactly as before.
void ExpectPromiseKept(const Tree& before, const Tree& after, const Promise& promise);
