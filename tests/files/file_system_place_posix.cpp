#include <unistd.h>

#include "file_system_place.h"
#include "files/file_system_posix.h"
#include "scratch_dir.h"

namespace {

class PosixPlace final : public Place {
 public:
  FileSystem& files() override { return files_; }
  std::string folder() const override { return scratch_.path(); }
  bool MakeSymlink(std::string_view name, const char* target) override {
    return ::symlink(target, (*this / name).c_str()) == 0;
  }

 private:
  e2e::ScratchDir scratch_;
  PosixFileSystem files_;
};

}  // namespace

std::unique_ptr<Place> MakeSystemPlace() { return std::make_unique<PosixPlace>(); }
const char* const kSystemPlaceTitle = "Posix";
