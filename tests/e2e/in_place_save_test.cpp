// Another program saves into PHONES.DIR itself (opens it, truncates it, writes), keeping its
// name and identity, while a real run is held still just before one of its calls. Afterwards
// the save is under the name, exactly; or the run read the save itself, and the name holds its
// sorted form with the save as the backup; or the save went into the sorted file after that
// had taken the name, and is under the name with the old file as the backup. "Sort complete!"
// in the last two cases only; never zeros, never a mix, no work file left.
//
// strace delivers SIGSTOP as the call before the chosen one begins; the call runs, and the
// process stops on its way back, before the chosen call. The stop shows in the trace, and the
// process stays stopped until the test, having saved, sends SIGCONT. To see the table:
//   build/default/tests/quorvelt_tests --gtest_filter='*InPlaceSave*'
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <future>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>

#include "e2e/mounted_image.h"
#include "e2e/on_disk_test_base.h"
#include "e2e/traced_calls.h"
#include "process_state.h"
#include "wait_until.h"

namespace e2e {
namespace {

constexpr std::string_view kName = "PHONES.DIR";
constexpr std::string_view kBackup = "PHONES.OLD";
// On a disk that other work keeps busy, one flush can take seconds; a run held at a call is
// waited for that long, and only a run that never gets there waits it out.
constexpr std::chrono::seconds kPatience(90);
const std::string kChangedReason =
    "quorvelt: PHONES.DIR was changed by another program during the sort: it is left as that "
    "program made it; run quorvelt again to sort it\n";

// Another version of a directory: every byte of its header and of its named entries but their
// names differs, so that any mix of the two versions shows; the names, and so the order, stay,
// which makes the sorted form of one the other version of the sorted form.
std::string OtherVersion(std::string image) {
  for (std::size_t at = 0; at < kHeaderBytes; ++at) image[at] ^= 0x5A;
  for (std::size_t entry = kHeaderBytes; entry + kEntryBytes <= image.size();
       entry += kEntryBytes) {
    if (image[entry] == ' ') continue;
    for (std::size_t at = kNameBytes; at < kEntryBytes; ++at) image[entry + at] ^= 0x5A;
  }
  return image;
}

enum class SaveKind {
  kWhole,     // truncated and written in one go
  kTwoSteps,  // truncated, and written only once the run has made one more call
  kAppend,    // an entry added at the end
};

struct SaveRow {
  const char* title;
  SaveKind kind;
};

constexpr SaveRow kSaves[] = {{"whole", SaveKind::kWhole},
                              {"truncated, written a call later", SaveKind::kTwoSteps},
                              {"appended", SaveKind::kAppend}};

// The calls a save is made just before.
struct HoldPoint {
  std::string title;
  std::size_t call;  // index into the run's calls
};

std::string DescriptorOf(const std::vector<Call>& calls, std::string_view name) {
  const std::string opening = "openat(AT_FDCWD, \"" + std::string(name) + "\"";
  for (const Call& call : calls) {
    if (call.text.starts_with(opening)) return call.result;
  }
  return "";
}

// The reads of the directory file, the work file's first flush, the looks at the directory
// file's bytes and the rename between them, as far as the run makes them.
std::vector<HoldPoint> HoldPoints(const std::vector<Call>& calls) {
  const std::string directory = DescriptorOf(calls, kName) + ",";
  const std::string work = DescriptorOf(calls, kWorkFile) + ")";
  std::vector<HoldPoint> points;
  int reads = 0;
  int looks = 0;
  bool flushed = false;
  bool renamed = false;
  // From the second call on: a hold comes after the call before.
  for (std::size_t k = 1; k < calls.size(); ++k) {
    const Call& call = calls[k];
    // The header and the entries come in one read.
    if (call.text.starts_with("read(" + directory) && ++reads == 1) {
      points.push_back({"the read", k});
    } else if (!flushed && call.text == "fsync(" + work) {
      flushed = true;
      points.push_back({"the work file's flush", k});
    } else if (call.text.starts_with("pread64(" + directory) && ++looks <= 2) {
      points.push_back({looks == 1 ? "the first look" : "the second look", k});
    } else if (looks == 1 && !renamed && call.syscall.starts_with("rename") &&
               call.text.find("\"" + std::string(kName) + "\"") != std::string::npos) {
      renamed = true;
      points.push_back({"the final rename", k});
    }
  }
  return points;
}

std::size_t Count(const std::string& text, const std::regex& line) {
  return static_cast<std::size_t>(
      std::distance(std::sregex_iterator(text.begin(), text.end(), line), std::sregex_iterator()));
}

// A confirmed run under strace, stopped right after each of the given calls, which are of
// different kinds or follow one another.
class HeldRun {
 public:
  HeldRun(const std::string& folder, const std::string& trace, const std::vector<Call>& after)
      : trace_(trace) {
    std::string traced = after.front().syscall;
    if (after.back().syscall != traced) traced += "," + after.back().syscall;
    std::vector<std::string> options = {"-f", "-o", trace, "-e", "trace=" + traced};
    for (std::size_t k = 0; k < after.size(); ++k) {
      std::string when = std::to_string(after[k].occurrence);
      if (k + 1 < after.size() && after[k + 1].syscall == after[k].syscall) {
        when += ".." + std::to_string(after[++k].occurrence);
      }
      options.insert(options.end(),
                     {"-e", "inject=" + after[k].syscall + ":signal=SIGSTOP:when=" + when});
    }
    request_ = Confirmed(folder, kName, options);
    run_ = std::async(std::launch::async, [this] { return RunProcess(request_, kPatience); });
  }
  ~HeldRun() {
    // A run left stopped by a failed test is let go, so that it can end.
    if (pid_ > 0 && run_.valid()) ::kill(pid_, SIGCONT);
  }

  // Waits until the run has stopped for the n-th time; false where it ended before.
  bool Stopped(std::size_t n) {
    // strace pads the process number to a column: a short one is followed by more blanks.
    static const std::regex stop(R"(^(\d+) +--- stopped by SIGSTOP ---)", std::regex::multiline);
    bool held = false;
    WaitUntil(
        [&] {
          const std::string trace = Trace();
          std::smatch first;
          if (pid_ == 0 && std::regex_search(trace, first, stop)) pid_ = std::stoi(first[1]);
          const char state = Count(trace, stop) >= n ? ProcessState(pid_) : 0;
          held = state == 't' || state == 'T';
          return held || run_.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
        },
        kPatience);
    return held;
  }
  void Go() const { ::kill(pid_, SIGCONT); }
  std::string Trace() const { return Exists(trace_) ? ReadFile(trace_) : ""; }
  ProcessResult End() { return run_.get(); }
  // The call the run was stopped after each time, as its trace shows it.
  std::vector<std::string> StoppedAfter() const {
    std::vector<std::string> calls;
    const std::string trace = Trace();
    for (std::size_t at = trace.find("--- stopped by"); at != std::string::npos;
         at = trace.find("--- stopped by", at + 1)) {
      const std::vector<Call> before = TracedCalls(trace.substr(0, at));
      calls.push_back(before.empty() ? "" : before.back().text);
    }
    return calls;
  }

 private:
  std::string trace_;
  ProcessRequest request_;
  pid_t pid_ = 0;
  std::future<ProcessResult> run_;
};

ino_t InodeOf(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 ? status.st_ino : 0;
}

void WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t put = ::write(fd, bytes.data(), bytes.size());
    ASSERT_GT(put, 0) << std::strerror(errno);
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
}

struct Mount {
  const char* title;
  std::optional<MountedImage::Kind> kind;  // an image mounted for the test
  const char* base = nullptr;              // else a folder under this one, or the scratch folder
};

void PrintTo(const Mount& mount, std::ostream* out) { *out << mount.title; }

// What a row found, for the table and the figures.
struct Row {
  std::string line;
  std::vector<std::string> faults;
};

class InPlaceSave : public testing::TestWithParam<Mount> {
 protected:
  void SetUp() override {
    if (::access(kStrace, X_OK) != 0) GTEST_SKIP() << "strace is not installed";
    root_ = scratch_.path();
    if (GetParam().kind) {
      image_ = std::make_unique<MountedImage>(*GetParam().kind, scratch_.path());
      if (!image_->why_not().empty()) GTEST_SKIP() << image_->why_not();
      root_ = image_->folder();
    } else if (GetParam().base != nullptr) {
      const std::string base = GetParam().base;
      if (DeviceOf(base) == 0 || ::access(base.c_str(), W_OK | X_OK) != 0) {
        GTEST_SKIP() << "no " << base << " to write in";
      }
      if (DeviceOf(base) == DeviceOf(scratch_.path())) {
        GTEST_SKIP() << base << " shares its file system with the scratch folder";
      }
      elsewhere_ = std::make_unique<ScratchDir>(base);
      root_ = elsewhere_->path();
    }
  }

  std::string Fresh(const std::string& title) const {
    const std::string folder = root_ + "/" + title;
    MakeFolder(folder);
    WriteFile(folder + "/" + std::string(kName), old_);
    return folder;
  }

  // One save just before call `point` of the run, on a fresh copy.
  Row SaveBefore(const std::vector<Call>& calls, const HoldPoint& point, const SaveRow& save,
                 std::size_t number) {
    Row row;
    std::vector<std::string>& faults = row.faults;
    const std::string folder = Fresh("row-" + std::to_string(number));
    const std::string name = folder + "/" + std::string(kName);
    const ino_t old_file = InodeOf(name);
    std::vector<Call> holds = {calls[point.call - 1]};
    if (save.kind == SaveKind::kTwoSteps) holds.push_back(calls[point.call]);
    HeldRun run(folder, scratch_ / ("trace-" + std::to_string(number)), holds);
    if (!run.Stopped(1)) {
      const ProcessResult result = run.End();
      faults.push_back("the run was never held: " + HowItEnded(result) + "\ntrace:\n" +
                       run.Trace());
      return row;
    }
    // A save by name goes into whichever file has the name by now.
    const bool into_old = InodeOf(name) == old_file;
    std::string latest = saved_;
    const int fd = save.kind == SaveKind::kAppend
                       ? ::open(name.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC)
                       : ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
      faults.push_back(std::string("the save could not open the name: ") + std::strerror(errno));
      run.Go();
      (void)run.End();
      return row;
    }
    if (save.kind == SaveKind::kAppend) {
      const std::string entry = NamedEntry("APPENDED", 7);
      latest = ReadFile(name) + entry;
      WriteAll(fd, entry);
    } else if (save.kind == SaveKind::kWhole) {
      WriteAll(fd, saved_);
    }
    run.Go();
    if (save.kind == SaveKind::kTwoSteps) {
      // Through the handle the save opened, into the same file.
      const bool held_again = run.Stopped(2);
      WriteAll(fd, saved_);
      if (held_again) run.Go();
    }
    ::close(fd);
    const ProcessResult result = run.End();
    const std::vector<std::string> stopped_after = run.StoppedAfter();
    if (stopped_after.size() != holds.size()) faults.push_back("not held at each call");
    for (std::size_t k = 0; k < holds.size() && k < stopped_after.size(); ++k) {
      if (AimOf(stopped_after[k]) != AimOf(holds[k].text)) {
        faults.push_back("held after " + stopped_after[k] + ", not after " + holds[k].text);
      }
    }

    const std::optional<std::string> dir = Held(name);
    const std::optional<std::string> backup = Held(folder + "/" + std::string(kBackup));
    const bool completed = AfterDialogue(result.output, kName) == Completed();
    if (!result.ExitedWith(0)) faults.push_back("ended: " + HowItEnded(result));
    if (Exists(folder + "/" + std::string(kWorkFile))) faults.push_back("the work file is left");
    std::string expected;
    if (!into_old) {
      expected = "after the sort";
      if (dir != latest) faults.push_back("the save is not under the name");
      if (backup != old_) faults.push_back("the backup is not the old file");
      if (!completed) faults.push_back("no \"Sort complete!\"");
    } else if (point.title == "the read" && save.kind == SaveKind::kWhole) {
      expected = "read by the run";
      if (dir != sorted_saved_) faults.push_back("the name does not hold the save sorted");
      if (backup != latest) faults.push_back("the backup is not the save");
      if (!completed) faults.push_back("no \"Sort complete!\"");
    } else {
      // Where the backup is a copy, a save written into the old file just before the rename
      // that takes its last name goes with it: the run sees it afterwards and copies it out
      // under the name, so that it too is kept.
      expected = "kept";
      if (dir != latest) faults.push_back("the save is not under the name");
      if (backup) faults.push_back("a backup is left");
      if (AfterDialogue(result.output, kName) != HandledError()) {
        faults.push_back("not the error line");
      }
      if (result.errors != kChangedReason) faults.push_back("the reason: " + result.errors);
    }
    char line[256];
    std::snprintf(line, sizeof line, "before %-22s %-32s %-16s DIR %s, OLD %s\n",
                  point.title.c_str(), save.title, expected.c_str(), Version(dir, latest).c_str(),
                  Version(backup, latest).c_str());
    row.line = line;
    return row;
  }

  static std::optional<std::string> Held(const std::string& path) {
    if (!Exists(path)) return std::nullopt;
    return ReadFile(path);
  }

  std::string Version(const std::optional<std::string>& bytes, const std::string& latest) const {
    if (!bytes) return "-";
    if (*bytes == latest) return "save";
    if (*bytes == sorted_saved_) return "sorted save";
    if (*bytes == old_) return "old";
    if (*bytes == directory_.sorted) return "sorted old";
    if (bytes->find_first_not_of('\0') == std::string::npos) return "zeros";
    return std::to_string(bytes->size()) + "B mixed";
  }

  const DirectoryPair directory_ = ScrambledDirectory();
  const std::string old_ = directory_.unsorted;
  const std::string saved_ = OtherVersion(directory_.unsorted);
  const std::string sorted_saved_ = OtherVersion(directory_.sorted);
  ScratchDir scratch_;
  std::unique_ptr<ScratchDir> elsewhere_;
  std::string root_;
  // Unmounted before the scratch folder goes.
  std::unique_ptr<MountedImage> image_;
};

TEST_P(InPlaceSave, KeepsTheSaveOrSortsIt) {
  const std::string traced = Fresh("traced");
  const std::string trace = scratch_ / "trace";
  const ProcessResult whole = RunProcess(Confirmed(traced, kName, {"-o", trace}), kPatience);
  if (whole.output.find(kComplete) == std::string::npos && !whole.errors.empty() &&
      whole.errors.find("quorvelt:") == std::string::npos) {
    GTEST_SKIP() << "strace cannot trace here: " << whole.errors;
  }
  ASSERT_TRUE(whole.ExitedWith(0)) << HowItEnded(whole);
  ASSERT_EQ(ReadFile(traced + "/" + std::string(kName)), directory_.sorted);
  const std::vector<Call> calls = CallsFromTheOpening(ReadFile(trace), kName);
  const std::vector<HoldPoint> points = HoldPoints(calls);
  std::vector<std::string> titles;
  for (const HoldPoint& point : points) titles.push_back(point.title);
  ASSERT_EQ(titles, (std::vector<std::string>{"the read", "the work file's flush", "the first look",
                                              "the final rename", "the second look"}))
      << ReadFile(trace);

  std::ostringstream table;
  int faulty = 0;
  std::size_t number = 0;
  for (const HoldPoint& point : points) {
    for (const SaveRow& save : kSaves) {
      const Row row = SaveBefore(calls, point, save, ++number);
      table << row.line;
      for (const std::string& fault : row.faults) table << "    FAULT: " << fault << "\n";
      faulty += row.faults.empty() ? 0 : 1;
    }
  }
  std::printf("In-place saves on %s: %zu tried, %d with any fault\n", GetParam().title, number,
              faulty);
  if (faulty == 0) std::printf("%s", table.str().c_str());
  EXPECT_EQ(faulty, 0) << table.str();
}

// Each listed on every machine: one this kernel cannot mount skips, saying so.
std::vector<Mount> MountsToTry() {
  return {{"the scratch folder's file system", std::nullopt},
          {"tmpfs (/dev/shm)", std::nullopt, "/dev/shm"},
          {"exFAT through FUSE", MountedImage::Kind::kExfatFuse},
          {"FAT (vfat)", MountedImage::Kind::kVfat}};
}

INSTANTIATE_TEST_SUITE_P(FileSystems, InPlaceSave, testing::ValuesIn(MountsToTry()),
                         [](const testing::TestParamInfo<Mount>& info) {
                           if (!info.param.kind) return info.param.base ? "Tmpfs" : "ScratchFolder";
                           return info.param.kind == MountedImage::Kind::kExfatFuse ? "ExfatFuse"
                                                                                    : "Vfat";
                         });

}  // namespace
}  // namespace e2e
