// The least a durable replacement of a directory file costs, as a yardstick for the program:
// one read of the old file, one write of the new one, a flush of it, the old file renamed
// away, the new one renamed into place, and a flush of the directory that holds both.
//   floor FILE BACKUP WORK    (all three names in the current directory)
// Nothing is sorted and nothing is checked beyond the calls' own results: the program's extra
// work is what the comparison is meant to show.

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr std::size_t kFileSize = 15'050;

// Static, as in the program: no heap for the data.
std::array<char, kFileSize> data;

[[noreturn]] void Fail(const char* what) {
  std::perror(what);
  std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fputs("usage: floor FILE BACKUP WORK\n", stderr);
    return 2;
  }
  const char* file = argv[1];
  const char* backup = argv[2];
  const char* work = argv[3];

  const int in = ::open(file, O_RDONLY | O_CLOEXEC);
  if (in < 0) Fail("open file");
  if (::read(in, data.data(), data.size()) != static_cast<ssize_t>(data.size())) Fail("read");
  ::close(in);

  const int out = ::open(work, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0) Fail("open work");
  if (::write(out, data.data(), data.size()) != static_cast<ssize_t>(data.size())) Fail("write");
  if (::fsync(out) != 0) Fail("fsync work");
  if (::close(out) != 0) Fail("close work");

  if (::rename(file, backup) != 0) Fail("rename to backup");
  if (::rename(work, file) != 0) Fail("rename into place");

  const int here = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (here < 0) Fail("open directory");
  if (::fsync(here) != 0) Fail("fsync directory");
  ::close(here);
  return 0;
}
