#pragma once

#include <memory>
#include <string>
#include <string_view>

class FileSystem;

// One implementation of the file system seam with an empty folder of its own to work in, for
// the contract that every implementation keeps.
class Place {
 public:
  virtual ~Place() = default;
  virtual FileSystem& files() = 0;
  // The folder, as an absolute name.
  virtual std::string folder() const = 0;
  std::string operator/(std::string_view name) const { return folder() + "/" + std::string(name); }

  // Where the system keeps only a read-only attribute instead of permission bits (Windows).
  virtual bool read_only_attribute_only() const { return false; }
  // Where the system has no rename that trades two names (Windows).
  virtual bool exchanges_names() const { return true; }
  // Makes a symbolic link in the folder; false where the system makes none for this user.
  // The seam has no call for it: each place uses the system's own.
  virtual bool MakeSymlink(std::string_view name, const char* target) = 0;
  // Holds a record lock of a whole file in the folder, as another program guarding its writing
  // (or reading) would, until the place goes; false where the system has no such locks.
  virtual bool LockRecordsAsAnotherProgram(std::string_view, bool /*for_writing*/) { return false; }
};

// The system's own file system, in a fresh folder that goes with the place.
std::unique_ptr<Place> MakeSystemPlace();
// Its name in the tests' titles.
extern const char* const kSystemPlaceTitle;
