#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "confirmed_run.h"
#include "directory_images.h"
#include "program_output.h"

// The versions of the directory file a test lets the disk hold: the user's old one, a save of
// another program's, a file of another program's that is no version at all.
struct Versions {
  Bytes old = UnsortedDirectory();
  Bytes saved = Saved(old);
  Bytes foreign = Bytes(DIRECTORY_SIZE, 0x5A);

  static Bytes Saved(Bytes image) {
    image[0] ^= 0xFF;
    return image;
  }
};

// What a name in the home folder holds afterwards: "old", "sorted old", "saved", "sorted
// saved", "foreign", "none" or "other".
inline std::string Held(const Disk& disk, std::string_view name) {
  static const Versions versions;
  const std::optional<MemoryFile> file = disk.memory.Find(Home(name));
  if (!file) return "none";
  const Bytes& bytes = file->bytes;
  if (bytes == versions.old) return "old";
  if (bytes == SortedDirectory(versions.old)) return "sorted old";
  if (bytes == versions.saved) return "saved";
  if (bytes == SortedDirectory(versions.saved)) return "sorted saved";
  if (bytes == versions.foreign) return "foreign";
  return "other";
}
