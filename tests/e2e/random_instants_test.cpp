// Figures, not verdicts: at a random instant of a confirmed run another program saves the file
// (into the file itself, or a new file renamed over the name), or a second run starts, round
// after round, and what the user finds afterwards is counted. Disabled, so that neither CI
// nor its timing sees them; bench/random_instants runs them for this build and another:
//   QUORVELT_ROUNDS=1000 QUORVELT_PROGRAM=/path/to/quorvelt
//     build/default/tests/quorvelt_tests --gtest_also_run_disabled_tests
//     --gtest_filter='*RandomInstants*'
// QUORVELT_PROGRAM defaults to this build's program, QUORVELT_ROUNDS to 1000, and
// QUORVELT_SEED, when set, repeats a series of instants. Each place is a file system in memory:
// an ext4 image under /dev/shm (root only), and /dev/shm itself.
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <thread>

#include "e2e/mounted_image.h"
#include "e2e/on_disk_test_base.h"

namespace e2e {
namespace {

using Clock = std::chrono::steady_clock;

long long Microseconds(Clock::duration span) {
  return static_cast<long long>(
      std::chrono::duration_cast<std::chrono::microseconds>(span).count());
}

std::string Setting(const char* name, const std::string& otherwise) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : otherwise;
}

// As in the in-place save test: another version whose every byte but the names differs.
std::string OtherVersion(std::string image) {
  for (std::size_t at = 0; at < kHeaderBytes; ++at) image[at] ^= 0x5A;
  for (std::size_t entry = kHeaderBytes; entry + kEntryBytes <= image.size();
       entry += kEntryBytes) {
    if (image[entry] == ' ') continue;
    for (std::size_t at = kNameBytes; at < kEntryBytes; ++at) image[entry + at] ^= 0x5A;
  }
  return image;
}

void WriteAll(int fd, const std::string& bytes) {
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (put <= 0) break;
    done += static_cast<std::size_t>(put);
  }
}

// What happens to the files of one folder, as inotify tells it.
class FileEvents {
 public:
  explicit FileEvents(const std::string& folder) : fd_(::inotify_init1(IN_CLOEXEC)) {
    ::inotify_add_watch(fd_, folder.c_str(), IN_ALL_EVENTS);
  }
  ~FileEvents() { ::close(fd_); }
  FileEvents(const FileEvents&) = delete;
  FileEvents& operator=(const FileEvents&) = delete;

  void Drain() {
    while (Next(std::chrono::milliseconds(0))) {
    }
  }
  // Waits until the directory file is opened; false where it is not within the limit.
  bool AwaitOpening(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
      if (Next(left) && (mask_ & IN_OPEN) != 0 && name_ == "PHONES.DIR") return true;
    }
    return false;
  }
  // When the last event came before `ended` holds, looking at it between events.
  template <typename Ended>
  Clock::time_point Last(Ended ended) {
    Clock::time_point last = Clock::now();
    while (!ended()) {
      if (Next(std::chrono::milliseconds(1))) last = Clock::now();
    }
    return last;
  }

 private:
  // Takes the next event, reading more where needed: what happened in mask_, to which file in
  // name_; false where none came within the limit.
  bool Next(std::chrono::milliseconds limit) {
    if (at_ >= length_) {
      pollfd ready{fd_, POLLIN, 0};
      if (::poll(&ready, 1, static_cast<int>(limit.count())) <= 0) return false;
      const ssize_t got = ::read(fd_, buffer_, sizeof buffer_);
      if (got <= 0) return false;
      length_ = static_cast<std::size_t>(got);
      at_ = 0;
    }
    inotify_event event{};
    std::memcpy(&event, buffer_ + at_, sizeof event);
    mask_ = event.mask;
    name_.assign(event.len > 0 ? buffer_ + at_ + sizeof event : "");
    at_ += sizeof event + event.len;
    return true;
  }

  int fd_;
  alignas(inotify_event) char buffer_[4096];
  std::size_t length_ = 0;
  std::size_t at_ = 0;
  std::uint32_t mask_ = 0;
  std::string name_;
};

struct Place {
  const char* title;
  bool ext4_image;
};

void PrintTo(const Place& place, std::ostream* out) { *out << place.title; }

class RandomInstants : public testing::TestWithParam<Place> {
 protected:
  void SetUp() override {
    if (DeviceOf("/dev/shm") == 0) GTEST_SKIP() << "no /dev/shm";
    memory_ = std::make_unique<ScratchDir>("/dev/shm");
    root_ = memory_->path();
    if (GetParam().ext4_image) {
      image_ = std::make_unique<MountedImage>(MountedImage::Kind::kExt4, memory_->path());
      if (!image_->why_not().empty()) GTEST_SKIP() << image_->why_not();
      root_ = image_->folder();
    }
    folder_ = root_ + "/round";
    MakeFolder(folder_);
    rounds_ = std::stoi(Setting("QUORVELT_ROUNDS", "1000"));
    const std::string seed = Setting("QUORVELT_SEED", std::to_string(std::random_device()()));
    random_.seed(static_cast<unsigned>(std::stoul(seed)));
    std::printf("%s on %s, QUORVELT_SEED=%s\n", program_.c_str(), GetParam().title, seed.c_str());
    // Sleeps of a few microseconds as asked, not rounded up to the system's default slack.
    ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
  }

  // Each round starts from the old file alone.
  void Reset() {
    for (const std::string& name : ListNames(folder_)) ::unlink((folder_ + "/" + name).c_str());
    WriteFile(folder_ + "/PHONES.DIR", old_);
  }

  std::future<ProcessResult> Start() const {
    ProcessRequest request;
    request.argv = {program_, "PHONES.DIR"};
    request.folder = folder_;
    request.input = "y";
    return std::async(std::launch::async, [request] { return RunProcess(request); });
  }

  // How long a run goes on with its files once it has opened the directory file, as inotify
  // tells it: long enough for nine runs in ten, and a fifth more, so that the instants cover
  // most runs whole.
  Clock::duration OpenSpan() {
    std::vector<Clock::duration> spans;
    FileEvents events(folder_);
    for (int k = 0; k < 40; ++k) {
      Reset();
      events.Drain();
      std::future<ProcessResult> run = Start();
      if (events.AwaitOpening()) {
        const auto opened = Clock::now();
        spans.push_back(events.Last([&] {
          return run.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
        }) - opened);
      }
      run.get();
    }
    if (spans.empty()) return std::chrono::milliseconds(1);
    std::sort(spans.begin(), spans.end());
    const Clock::duration span = spans[spans.size() * 9 / 10] * 6 / 5;
    std::printf(
        "a run goes on %lld us (median) once it has opened the file; instants up to %lld us\n",
        Microseconds(spans[spans.size() / 2]), Microseconds(span));
    return span;
  }

  // How long a whole run takes, from its start to its end as the test sees them.
  Clock::duration RunSpan() {
    std::vector<Clock::duration> spans;
    for (int k = 0; k < 40; ++k) {
      Reset();
      const auto started = Clock::now();
      Start().get();
      spans.push_back(Clock::now() - started);
    }
    std::sort(spans.begin(), spans.end());
    std::printf("a run takes %lld us (median); the second starts up to that long after the first\n",
                Microseconds(spans[spans.size() / 2]));
    return spans[spans.size() / 2];
  }

  Clock::duration Instant(Clock::duration span) {
    std::uniform_int_distribution<Clock::rep> pick(0, span.count());
    return Clock::duration(pick(random_));
  }

  std::optional<std::string> Held(const char* name) const {
    const std::string path = folder_ + "/" + name;
    if (!Exists(path)) return std::nullopt;
    return ReadFile(path);
  }

  std::string Label(const std::optional<std::string>& bytes) const {
    if (!bytes) return "-";
    if (*bytes == old_) return "old";
    if (*bytes == sorted_old_) return "sorted old";
    if (*bytes == saved_) return "save";
    if (*bytes == sorted_saved_) return "sorted save";
    if (bytes->empty()) return "empty";
    if (bytes->find_first_not_of('\0') == std::string::npos) return "zeros";
    return "mixed";
  }

  static bool Completed(const ProcessResult& result) {
    return result.output.find(kComplete) != std::string::npos;
  }

  // Counts of what went wrong, and how often each outcome came, printed as the figures.
  struct Tally {
    std::map<std::string, int> faults;
    std::map<std::string, int> outcomes;
    void Fault(const std::string& what, bool happened) { faults[what] += happened ? 1 : 0; }
  };
  void Print(const char* what, const Tally& tally) const {
    std::printf("%s, %d rounds:\n", what, rounds_);
    for (const auto& [fault, count] : tally.faults) {
      std::printf("  %5d  %s\n", count, fault.c_str());
    }
    std::printf("  outcomes (name, backup, what the run said):\n");
    for (const auto& [outcome, count] : tally.outcomes) {
      std::printf("  %5d  %s\n", count, outcome.c_str());
    }
  }

  void SaveIntoTheFile(const char* what, bool pause_between);

  // The save in the round, and the outcomes any save must never have.
  void CountSaveRound(Tally& tally, const ProcessResult& result) const {
    const std::optional<std::string> name = Held("PHONES.DIR");
    const std::optional<std::string> backup = Held("PHONES.OLD");
    const std::string said = Completed(result) ? "Sort complete!" : "error";
    tally.outcomes[Label(name) + ", " + Label(backup) + ", " + said] += 1;
    tally.Fault("a version lost (the save neither under the name nor the backup)",
                name != saved_ && backup != saved_);
    tally.Fault("the name all zeros", name && Label(name) == "zeros");
    tally.Fault("the name a mix of versions, or empty",
                name && (Label(name) == "mixed" || Label(name) == "empty"));
    tally.Fault("the name missing", !name);
    // Right only where the run sorted the save itself, or the save came after the sort.
    const bool right =
        (name == sorted_saved_ && backup == saved_) || (name == saved_ && backup == old_);
    tally.Fault("\"Sort complete!\" without the sort of the latest version under the name",
                Completed(result) && !right);
    tally.Fault("the work file left", Exists(folder_ + "/" + std::string(kWorkFile)));
  }

  const std::string program_ = Setting("QUORVELT_PROGRAM", QUORVELT_BINARY);
  const DirectoryPair directory_ = ScrambledDirectory();
  const std::string old_ = directory_.unsorted;
  const std::string sorted_old_ = directory_.sorted;
  const std::string saved_ = OtherVersion(directory_.unsorted);
  const std::string sorted_saved_ = OtherVersion(directory_.sorted);
  std::unique_ptr<ScratchDir> memory_;
  // Unmounted before the folder in memory goes.
  std::unique_ptr<MountedImage> image_;
  std::string root_;
  std::string folder_;
  int rounds_ = 0;
  std::mt19937 random_;
};

// Another program truncates the file and writes a new version into it, at an instant while
// the run has it open; after a pause, where asked, of up to a quarter of that span, so that the
// file is empty for a while, as where the program saving is slow to write.
void RandomInstants::SaveIntoTheFile(const char* what, bool pause_between) {
  const Clock::duration span = OpenSpan();
  const Clock::duration pause = pause_between ? span / 4 : Clock::duration(0);
  Tally tally;
  FileEvents events(folder_);
  for (int round = 0; round < rounds_; ++round) {
    Reset();
    events.Drain();
    const Clock::duration instant = Instant(span);
    const Clock::duration later = Instant(pause);
    std::future<ProcessResult> run = Start();
    if (events.AwaitOpening()) std::this_thread::sleep_for(instant);
    const std::string name = folder_ + "/PHONES.DIR";
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (pause_between) std::this_thread::sleep_for(later);
    WriteAll(fd, saved_);
    ::close(fd);
    CountSaveRound(tally, run.get());
  }
  Print(what, tally);
}

TEST_P(RandomInstants, SavesIntoTheFile) { SaveIntoTheFile("saves into the file", false); }

TEST_P(RandomInstants, SavesIntoTheFileWrittenAfterAPause) {
  SaveIntoTheFile("saves into the file, written a pause after the truncation", true);
}

// Another program writes a new file and renames it over the name, at an instant of the run.
TEST_P(RandomInstants, SavesByRename) {
  const Clock::duration span = OpenSpan();
  Tally tally;
  FileEvents events(folder_);
  for (int round = 0; round < rounds_; ++round) {
    Reset();
    WriteFile(folder_ + "/PHONES.NEW", saved_);
    events.Drain();
    const Clock::duration instant = Instant(span);
    std::future<ProcessResult> run = Start();
    if (events.AwaitOpening()) std::this_thread::sleep_for(instant);
    ::rename((folder_ + "/PHONES.NEW").c_str(), (folder_ + "/PHONES.DIR").c_str());
    CountSaveRound(tally, run.get());
  }
  Print("saves by rename", tally);
}

// A second run on the same file starts at an instant of the first one.
TEST_P(RandomInstants, TwoRuns) {
  const Clock::duration span = RunSpan();
  Tally tally;
  for (int round = 0; round < rounds_; ++round) {
    Reset();
    const Clock::duration instant = Instant(span);
    std::future<ProcessResult> first = Start();
    std::this_thread::sleep_for(instant);
    std::future<ProcessResult> second = Start();
    const ProcessResult results[] = {first.get(), second.get()};
    const std::optional<std::string> name = Held("PHONES.DIR");
    const std::optional<std::string> backup = Held("PHONES.OLD");
    const int sorted = (Completed(results[0]) ? 1 : 0) + (Completed(results[1]) ? 1 : 0);
    const std::string outcome = Label(name) + ", " + Label(backup) + ", " + std::to_string(sorted);
    tally.outcomes[outcome + " sorted"] += 1;
    tally.Fault("the old data lost (neither under the name nor the backup)",
                name != old_ && backup != old_);
    tally.Fault("the name neither the old file nor its sort", name != old_ && name != sorted_old_);
    tally.Fault("not one run sorted, its backup the old data",
                sorted != 1 || name != sorted_old_ || backup != old_);
    tally.Fault("the work file left", Exists(folder_ + "/" + std::string(kWorkFile)));
  }
  Print("two runs at once", tally);
}

// Figures, not checks: they are made only when bench/random_instants asks for them (by
// setting QUORVELT_ROUNDS), and the suite lists none of them otherwise.
std::vector<Place> PlacesAskedFor() {
  if (std::getenv("QUORVELT_ROUNDS") == nullptr) return {};
  return {Place{"ext4 (an image in /dev/shm)", true}, Place{"tmpfs (/dev/shm)", false}};
}

GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(RandomInstants);
INSTANTIATE_TEST_SUITE_P(InMemory, RandomInstants, testing::ValuesIn(PlacesAskedFor()),
                         [](const testing::TestParamInfo<Place>& info) {
                           return info.param.ext4_image ? "Ext4" : "Tmpfs";
                         });

}  // namespace
}  // namespace e2e
