#pragma once

#include "files/file_system.h"
#include "rewrite/directory_file.h"
#include "rewrite/name_swap.h"
#include "rewrite/rewrite_names.h"
#include "rewrite/rewrite_storage.h"
#include "rewrite/work_file.h"

// How far a rewrite got, in the three lives it moves: the directory file, the work file and
// the swap of the directory file's name. The handler undoes from here.
struct RewriteState {
  RewriteState(FileSystem& files, RewriteStorage& storage)
      : files(files),
        directory(files, storage.image),
        work(files),
        swap(files),
        names(storage.names),
        storage(storage) {}

  FileSystem& files;
  DirectoryFile directory;
  WorkFile work;
  NameSwap swap;
  // The names as found on disk, once known: what the reason for a failure names.
  const RewriteNames& names;
  // Where the rewrite keeps the directory and every name it uses.
  RewriteStorage& storage;
};
