// A confirmed run on a file system that gives a file no second name (exFAT through FUSE, FAT)
// killed at each of its system calls in turn, from the opening of the directory file to its
// end, each kill on a fresh copy. After every kill, and after a next run started on what the
// kill left, the user must find the name holding the old file or the sorted one, complete, and
// the old file under a name the user knows.
//
// The run first traced lists its calls; strace counts each system call apart, so the k-th of
// the list is the n-th call of its kind since the program started, which is what strace is
// told. Every run prints the figures (a line that begins "Kill points"), and the table of kill
// points and verdicts with them: on standard output where the test passes, in the failure
// message where it fails. To see them alone:
//   build/default/tests/quorvelt_tests --gtest_filter='*KillAtEachCall*'
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/dialogue_text.h"
#include "e2e/directory_fixture.h"
#include "e2e/mounted_image.h"
#include "e2e/on_disk_test_base.h"
#include "e2e/quorvelt_run.h"
#include "e2e/traced_calls.h"
#include "scratch_dir.h"

namespace e2e {
namespace {

constexpr std::string_view kName = "PHONES.DIR";
constexpr std::string_view kBackup = "PHONES.OLD";

// Which of the two versions the bytes are, for the table.
std::string Version(const std::optional<std::string>& bytes, const DirectoryPair& directory) {
  if (!bytes) return "-";
  if (*bytes == directory.unsorted) return "old";
  if (*bytes == directory.sorted) return "sorted";
  if (bytes->empty()) return "empty";
  return std::to_string(bytes->size()) + "B?";
}

std::optional<std::string> Held(const std::string& path) {
  if (!Exists(path)) return std::nullopt;
  return ReadFile(path);
}

// What the user finds in the folder, and what is wrong with it.
struct Findings {
  std::string shown;
  std::vector<std::string> faults;
  bool name_lost = false;
  // What a run that says it sorted must leave.
  bool sorted_with_backup = false;
};

Findings Look(const std::string& folder, const DirectoryPair& directory) {
  const auto name = Held(folder + "/" + std::string(kName));
  const auto backup = Held(folder + "/" + std::string(kBackup));
  const auto work = Held(folder + "/" + std::string(kWorkFile));
  Findings found;
  found.shown = "DIR " + Version(name, directory) + ", OLD " + Version(backup, directory) +
                ", TEMP " + Version(work, directory);
  for (const std::string& other : ListNames(folder)) {
    if (other != kName && other != kBackup && other != kWorkFile) found.shown += ", " + other;
  }
  found.sorted_with_backup = name == directory.sorted && backup == directory.unsorted;
  if (!name) {
    found.faults.push_back(std::string(kName) + " missing");
    found.name_lost = true;
  } else if (*name != directory.unsorted && *name != directory.sorted) {
    found.faults.push_back(std::string(kName) + " holds neither version");
  }
  if (backup && *backup != directory.unsorted) {
    found.faults.push_back(std::string(kBackup) + " is not the old file");
  }
  if (name != directory.unsorted && backup != directory.unsorted) {
    found.faults.push_back(work == directory.unsorted
                               ? "the old file only under " + std::string(kWorkFile)
                               : std::string("the old file lost"));
  }
  return found;
}

std::string Joined(const std::vector<std::string>& faults) {
  std::string text;
  for (const std::string& fault : faults) text += (text.empty() ? "" : "; ") + fault;
  return text.empty() ? "ok" : text;
}

// How a run without a terminal ended, in a few words.
std::string Outcome(const ProcessResult& result) {
  if (result.output.find(kComplete) != std::string::npos) return "Sort complete!";
  std::string said = result.errors.substr(0, result.errors.find('\n'));
  if (said.starts_with("quorvelt: ")) said.erase(0, 10);
  if (said.empty()) said = HowItEnded(result).substr(0, HowItEnded(result).find('\n'));
  return said;
}

std::string Shortened(const std::string& text, std::size_t width) {
  return text.size() <= width ? text : text.substr(0, width - 3) + "...";
}

// A call as the table shows it: what it returns into and where in memory left out.
std::string Compact(const std::string& text) {
  static const std::regex filled(R"re(\{[^}]*\}|0x[0-9a-f]+( /\*[^*]*\*/)?)re");
  static const std::regex here("AT_FDCWD, ");
  return Shortened(std::regex_replace(std::regex_replace(text, filled, "_"), here, ""), 52);
}

struct Mount {
  const char* title;
  MountedImage::Kind kind;
};

void PrintTo(const Mount& mount, std::ostream* out) { *out << mount.title; }

class KillAtEachCall : public testing::TestWithParam<Mount> {
 protected:
  void SetUp() override {
    if (::access(kStrace, X_OK) != 0) GTEST_SKIP() << "strace is not installed";
    image_ = std::make_unique<MountedImage>(GetParam().kind, scratch_.path());
    if (!image_->why_not().empty()) GTEST_SKIP() << image_->why_not();
  }

  // A fresh folder on the mounted file system holding the unsorted directory file.
  std::string Fresh(const std::string& title) const {
    const std::string folder = image_->folder() + "/" + title;
    MakeFolder(folder);
    WriteFile(folder + "/" + std::string(kName), directory_.unsorted);
    return folder;
  }

  // What a run on a fresh copy killed at `call` left, and what a next run made of that.
  struct Row {
    Findings after_kill;
    std::string next_run;
    Findings in_the_end;
  };
  Row KillAt(const Call& call, std::size_t k) const {
    const std::string title = "killed-at-" + std::to_string(k);
    const std::string folder = Fresh(title);
    const std::string trace = scratch_ / title;
    const ProcessResult killed = RunProcess(Confirmed(
        folder, kName,
        {"-o", trace, "-e", "trace=" + call.syscall, "-e",
         "inject=" + call.syscall + ":signal=SIGKILL:when=" + std::to_string(call.occurrence)}));
    // Killed at the very call aimed at: only that kind is traced, so the last call shown is
    // where the run died, and it must be the n-th of its kind and look like the traced one.
    const std::vector<Call> seen = TracedCalls(ReadFile(trace));
    const bool on_aim = WIFSIGNALED(killed.wait_status) &&
                        WTERMSIG(killed.wait_status) == SIGKILL && !seen.empty() &&
                        seen.back().occurrence == call.occurrence &&
                        (AimOf(seen.back().text) == AimOf(call.text) ||
                         // Arguments strace shows only on the way out.
                         seen.back().text == call.syscall + "( <unfinished ...>)");
    Row row{Look(folder, directory_), "", {}};
    const ProcessResult next = RunProcess(Confirmed(folder, kName, {}));
    row.next_run = Outcome(next);
    row.in_the_end = Look(folder, directory_);
    if (next.output.find(kComplete) != std::string::npos && !row.in_the_end.sorted_with_backup) {
      row.in_the_end.faults.push_back("\"Sort complete!\" without the sorted file and its backup");
    }
    if (!on_aim) {
      row.after_kill.faults.push_back(
          "not killed at this call (" +
          (seen.empty() ? std::string("no such call traced") : "last: " + seen.back().text) +
          "): " + HowItEnded(killed).substr(0, HowItEnded(killed).find('\n')));
    }
    return row;
  }

  const DirectoryPair directory_ = ScrambledDirectory();
  ScratchDir scratch_;
  // Unmounted before the scratch folder goes.
  std::unique_ptr<MountedImage> image_;
};

TEST_P(KillAtEachCall, LeavesTheNameWithOneVersionAndTheOldOneNamed) {
  const std::string traced = Fresh("traced");
  const std::string trace = scratch_ / "trace";
  const ProcessResult whole = RunProcess(Confirmed(traced, kName, {"-o", trace}));
  if (whole.output.find(kComplete) == std::string::npos && !whole.errors.empty() &&
      whole.errors.find("quorvelt:") == std::string::npos) {
    GTEST_SKIP() << "strace cannot trace here: " << whole.errors;
  }
  ASSERT_TRUE(whole.ExitedWith(0)) << HowItEnded(whole);
  ASSERT_EQ(Look(traced, directory_).shown, "DIR sorted, OLD old, TEMP -");
  const std::vector<Call> calls = CallsFromTheOpening(ReadFile(trace), kName);
  ASSERT_GT(calls.size(), 10u) << ReadFile(trace);

  std::ostringstream table;
  table << "  k  call                                                 n  after the kill"
           "                   the next run: and then\n";
  std::string name_lost;  // the kill points that left the name missing
  int name_lost_count = 0;
  int faulty = 0;
  for (std::size_t k = 1; k <= calls.size(); ++k) {
    const Call& call = calls[k - 1];
    const Row row = KillAt(call, k);
    if (row.after_kill.name_lost) {
      if (!name_lost.empty()) name_lost += ' ';
      name_lost += std::to_string(k);
      ++name_lost_count;
    }
    faulty += row.after_kill.faults.empty() && row.in_the_end.faults.empty() ? 0 : 1;
    char line[512];
    std::snprintf(line, sizeof line, "%3zu  %-52s %2d  %-30s %s: %s\n", k,
                  Compact(call.text).c_str(), call.occurrence, row.after_kill.shown.c_str(),
                  Shortened(row.next_run, 44).c_str(), row.in_the_end.shown.c_str());
    table << line;
    if (!row.after_kill.faults.empty()) {
      table << "     FAULT after the kill: " << Joined(row.after_kill.faults) << "\n";
    }
    if (!row.in_the_end.faults.empty()) {
      table << "     FAULT after the next run: " << Joined(row.in_the_end.faults) << "\n";
    }
  }
  std::ostringstream figures;
  figures << "Kill points on " << GetParam().title << ": " << calls.size() << " tried, "
          << name_lost_count << " left " << kName << " missing"
          << (name_lost.empty() ? "" : " (k = " + name_lost + ")") << ", " << faulty
          << " with any fault";
  // The figures on every run; the table with them where the test passes, in the failure
  // message where it fails.
  std::printf("%s\n", figures.str().c_str());
  if (faulty == 0) std::printf("%s", table.str().c_str());
  EXPECT_EQ(faulty, 0) << figures.str() << "\n"
                       << "(n: the how-manieth call of its kind since the program started; "
                          "DIR, OLD, TEMP: what "
                       << kName << ", " << kBackup << " and " << kWorkFile << " held)\n"
                       << table.str();
}

// Each listed on every machine: one this kernel cannot mount skips, saying so.
std::vector<Mount> MountsToTry() {
  return {{"exFAT through FUSE", MountedImage::Kind::kExfatFuse},
          {"FAT (vfat)", MountedImage::Kind::kVfat}};
}

INSTANTIATE_TEST_SUITE_P(FileSystems, KillAtEachCall, testing::ValuesIn(MountsToTry()),
                         [](const testing::TestParamInfo<Mount>& info) {
                           return info.param.kind == MountedImage::Kind::kExfatFuse ? "ExfatFuse"
                                                                                    : "Vfat";
                         });

}  // namespace
}  // namespace e2e
