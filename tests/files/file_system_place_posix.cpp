#include <fcntl.h>
#include <unistd.h>

#include <vector>

#include "file_system_place.h"
#include "files/file_system_posix.h"
#include "scratch_dir.h"

namespace {

class PosixPlace final : public Place {
 public:
  ~PosixPlace() override {
    for (const int held : held_) ::close(held);
  }
  FileSystem& files() override { return files_; }
  std::string folder() const override { return scratch_.path(); }
  bool MakeSymlink(std::string_view name, const char* target) override {
    return ::symlink(target, (*this / name).c_str()) == 0;
  }
  // An open file's own record lock, which another open of the file meets even in this process.
  bool LockRecordsAsAnotherProgram(std::string_view name, bool for_writing) override {
    const int held = ::open((*this / name).c_str(), (for_writing ? O_RDWR : O_RDONLY) | O_CLOEXEC);
    if (held < 0) return false;
    held_.push_back(held);
    struct flock whole {};
    whole.l_type = for_writing ? F_WRLCK : F_RDLCK;
    whole.l_whence = SEEK_SET;
    return ::fcntl(held, F_OFD_SETLK, &whole) == 0;
  }

 private:
  e2e::ScratchDir scratch_;
  PosixFileSystem files_;
  std::vector<int> held_;
};

}  // namespace

std::unique_ptr<Place> MakeSystemPlace() { return std::make_unique<PosixPlace>(); }
const char* const kSystemPlaceTitle = "Posix";
