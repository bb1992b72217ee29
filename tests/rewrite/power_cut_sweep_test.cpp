// A power cut at every call of every order the rewrite can take. The file system in memory
// keeps stable storage apart from its cache, and each state a cut can leave on the disk, under
// ordered and under weak metadata, is judged as the user finds it after the reboot; the next
// run is started on it and judged again.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <map>
#include <ranges>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "confirmed_run.h"
#include "directory_images.h"
#include "program_output.h"
#include "promise_check.h"
#include "rewrite/work_file_name.h"

namespace {

const std::string kName = Home("PHONES.DIR");
const std::string kBackup = Home("PHONES.OLD");
const std::string kWork = Home(TEMP_FILE_NAME);

struct Order {
  const char* title;
  MemoryFileSystem::Device device;
  // Where the name of an open file cannot be replaced, the old file moves aside to the backup
  // name before the work file takes the name: only there may the name be empty, the old file
  // whole under the backup name.
  bool moves_aside = false;
};

// The orders the rewrite takes on the kinds of file system it meets (the devices of the
// other sweeps): a second name and a trade; a second name and a rename over the name; the
// sorted file as the backup, then a trade; a copy as the backup, with and without a rename
// that refuses to replace; and Windows, which cannot flush a folder, where the name of an
// open file can be replaced and where not.
const Order kOrders[] = {
    {"links and exchange", {}},
    {"links, no exchange", {.exchange = false}},
    {"exchange, no links", {.hard_links = false}},
    {"copy", {.hard_links = false, .exchange = false}},
    {"copy, plain renames", {.hard_links = false, .exchange = false, .no_replace = false}},
    {"as on Windows 10", {.exchange = false, .link_by_handle = false, .flushes_folders = false}},
    {"as on Wine",
     {.exchange = false,
      .link_by_handle = false,
      .replaces_open_names = false,
      .flushes_folders = false},
     true},
};

constexpr MetadataOrder kOrderings[] = {MetadataOrder::kOrdered, MetadataOrder::kWeak};
constexpr const char* kOrderingTitles[] = {"ordered", "weak"};

void Arrange(Disk& disk, const Order& order) {
  disk.memory.SetDevice(1, order.device);
  disk.memory.AddFile("PHONES.DIR", UnsortedDirectory(), 0640);
  disk.memory.AddAttribute("PHONES.DIR", "user.note", "kept");
  disk.memory.AddFile("OTHER.TXT", Bytes(40, 'o'));
  disk.memory.KeepStableStorage();
}

const MemoryFile* At(const Tree& tree, const std::string& path) {
  const auto found = tree.find(path);
  return found == tree.end() ? nullptr : &found->second;
}

// The old version: the old file itself, or a copy with its bytes, bits, owner and access rules
// (as the promise check takes it).
bool IsOld(const MemoryFile* file, const MemoryFile& original) {
  if (file == nullptr) return false;
  if (file->identity == original.identity) return *file == original;
  const auto access_rules = [](const MemoryFile& f) {
    std::map<std::string, std::string> rules;
    for (const auto& [key, value] : f.attributes) {
      if (key.starts_with("system.")) rules.emplace(key, value);
    }
    return rules;
  };
  return file->kind == original.kind && file->bytes == original.bytes &&
         file->permissions == original.permissions && file->owner == original.owner &&
         file->group == original.group && file->target == original.target &&
         access_rules(*file) == access_rules(original);
}

const Bytes& Sorted() {
  static const Bytes sorted = SortedDirectory(UnsortedDirectory());
  return sorted;
}

bool IsSorted(const MemoryFile* file) {
  return file != nullptr && file->kind == MemoryFile::Kind::kRegular && file->bytes == Sorted();
}

std::string Held(const MemoryFile* file, const MemoryFile& original) {
  if (file == nullptr) return "nothing";
  if (file->identity == original.identity) {
    return *file == original ? "the old file" : "the old file, changed";
  }
  if (IsOld(file, original)) return "a copy of the old file";
  if (IsSorted(file)) return "the sorted file";
  const Bytes& sorted = Sorted();
  const auto zeros = std::ranges::count(file->bytes, std::uint8_t{0});
  std::size_t agree = 0;
  while (agree < file->bytes.size() && agree < sorted.size() &&
         file->bytes[agree] == sorted[agree]) {
    ++agree;
  }
  return std::to_string(file->bytes.size()) + " bytes, the first " + std::to_string(agree) +
         " as sorted, " + std::to_string(zeros) + " zero";
}

// What the three names hold, for a message.
std::string Described(const Tree& tree, const MemoryFile& original) {
  return "the name holds " + Held(At(tree, kName), original) + ", the backup name " +
         Held(At(tree, kBackup), original) + ", the work file's " + Held(At(tree, kWork), original);
}

enum class Verdict { kKept, kBackupLess, kNameAside, kLoss };

struct Judged {
  Verdict verdict = Verdict::kKept;
  std::string why;
};

// A state as the user finds it: the name reaches the old file or the complete sorted one; a
// backup name the old file (or, while the name still holds the old file, the sorted one, as
// the order without second names leaves it); the old file is kept under one of the two, or
// the state is one without a backup: the sorted file named, the old file under no name but
// perhaps the work file's, which the next run deletes. No other file changes.
Judged Judge(const Tree& before, const Tree& now, const Order& order) {
  const MemoryFile& original = before.at(kName);
  const MemoryFile* named = At(now, kName);
  const MemoryFile* backup = At(now, kBackup);
  const auto judged = [&](Verdict verdict, std::string_view what = "") {
    return Judged{verdict, std::string(what) + Described(now, original)};
  };
  const auto others = [](Tree tree) {
    for (const auto& own : {kName, kBackup, kWork}) tree.erase(std::string(own));
    return tree;
  };
  if (others(now) != others(before)) {
    return judged(Verdict::kLoss, "another file changed; ");
  }
  if (named == nullptr) {
    return judged(order.moves_aside && IsOld(backup, original) ? Verdict::kNameAside
                                                               : Verdict::kLoss);
  }
  const bool name_old = IsOld(named, original);
  if (!name_old && !IsSorted(named)) return judged(Verdict::kLoss);
  const bool backup_old = IsOld(backup, original);
  if (backup != nullptr && !backup_old && !(name_old && IsSorted(backup))) {
    return judged(Verdict::kLoss);
  }
  if (!name_old && !backup_old) return judged(Verdict::kBackupLess);
  // Only what went wrong is told.
  return {Verdict::kKept, ""};
}

// The next run, on the disk as the reboot finds it, keeps what the state kept: its end is
// judged the same way, and where the state had no backup, the name still holds the sorted file.
Judged JudgeWithNextRun(const Tree& before, MemoryFileSystem rebooted, const Order& order) {
  const Tree state = rebooted.Snapshot();
  const Judged judged = Judge(before, state, order);
  if (judged.verdict == Verdict::kLoss) return judged;
  Disk next;
  next.memory = std::move(rebooted);
  FakeTerminal terminal;
  const RunOutcome again = RunWithKeys(next, terminal, "PHONES.DIR");
  const Tree after = next.memory.Snapshot();
  const Judged then = Judge(before, after, order);
  const auto lost = [&](const std::string& what) {
    return Judged{Verdict::kLoss, Described(state, before.at(kName)) + "; the next run " + what};
  };
  // The line says the file is as it was; a fatal report may follow it (a name found missing).
  if (again.shown != kCompletion && !again.shown.starts_with(kErrorLine)) {
    return lost("ended " + again.shown);
  }
  // A work file's name that is a second name of the file under the name is the work file
  // itself to the next run, which refuses to sort it and touches neither.
  const MemoryFile* work = At(after, kWork);
  const MemoryFile* named = At(after, kName);
  if (work != nullptr && !(named != nullptr && work->identity == named->identity)) {
    return lost("left the work file: " + again.errors);
  }
  // A state without a backup cannot get one back; the sorted file stays named.
  if (judged.verdict == Verdict::kBackupLess) {
    return IsSorted(named) ? judged : lost("left: " + Described(after, before.at(kName)));
  }
  const bool kept = then.verdict == Verdict::kKept || then.verdict == judged.verdict;
  return kept ? judged : lost("left: " + Described(after, before.at(kName)));
}

const std::string kConfirmed = "a confirmed run";

// Where a state was met first, and what was wrong with it.
struct Finding {
  std::string scenario;
  std::string cut;
  // How many calls were made before the cut; -1 after the last.
  int calls_made = 0;
  std::string why;
};

struct Figures {
  int states = 0;
  int losses = 0;
  int backup_less = 0;
  // Of those, the ones a confirmed run leaves (the rest come from undoing).
  int backup_less_confirmed = 0;
  int aside = 0;
  // The first few, by where they were met.
  std::vector<Finding> first_losses;
};

struct OrderFigures {
  Figures by_ordering[2];
  // The calls of a clean confirmed run.
  std::vector<CallRecord> calls;
};

// With QUORVELT_SHOW_STATES set, the states kept without a backup or with the name empty, each
// where it was met first.
void Show(const Order& order, std::size_t ordering, const Finding& where, const Judged& judged) {
  if (std::getenv("QUORVELT_SHOW_STATES") == nullptr) return;
  std::cout << order.title << ", " << kOrderingTitles[ordering] << ": " << where.scenario
            << ", cut " << where.cut << ": " << judged.why << "\n";
}

// Every state of every cut in a confirmed run, a refused run (which makes no call: its one cut
// is after it), and the undo after a failure at each call of a confirmed run, each state judged
// once.
OrderFigures Sweep(const Order& order) {
  OrderFigures figures;
  Tree before;
  std::map<std::uint64_t, Judged> verdicts;
  std::map<std::uint64_t, Finding> met[2];
  std::map<std::uint64_t, MemoryFileSystem> fresh;

  // A run given the keys; where `failing` is nonzero, that call fails with `error`, and the
  // cuts are those at each call after it (the ones before are the confirmed run's).
  const auto run = [&](const std::string& scenario, std::vector<std::string> keys, int failing,
                       int error) {
    Disk disk;
    Arrange(disk, order);
    if (failing != 0) disk.files.FailCallNumber(failing, error);
    if (before.empty()) before = disk.memory.Snapshot();
    int calls_made = 0;
    const auto cut = [&](const std::string& where) {
      for (std::size_t o = 0; o < 2; ++o) {
        disk.memory.ForEachStateAfterCut(kOrderings[o], [&](const CutState& state) {
          if (met[o].contains(state.key())) return;
          met[o][state.key()] = {scenario, where, calls_made, ""};
          if (!verdicts.contains(state.key()) && !fresh.contains(state.key())) {
            fresh.emplace(state.key(), state.Rebooted());
          }
        });
      }
    };
    disk.files.before_call = [&](const CallRecord& call) {
      // After a call that only looked, the disk is as at the cut before it.
      const std::vector<CallRecord>& made = disk.files.Calls();
      const bool looked = made.size() >= 2 && made[made.size() - 2].LooksOnly();
      if (calls_made >= failing && !looked) {
        cut("before call " + std::to_string(calls_made + 1) + " (" + call.Describe() + ")");
      }
      ++calls_made;
    };
    FakeTerminal terminal;
    RunWithKeys(disk, terminal, "PHONES.DIR", std::move(keys));
    disk.files.before_call = nullptr;
    calls_made = -1;
    cut("after the last call");
    for (auto& [key, rebooted] : fresh) {
      verdicts[key] = JudgeWithNextRun(before, std::move(rebooted), order);
    }
    fresh.clear();
    return disk.files.Calls();
  };

  figures.calls = run(kConfirmed, {"y", "k"}, 0, 0);
  run("a refused run", {"n"}, 0, 0);
  // Each call failing with an error of the device; the undo's states are those of its moves,
  // whatever the error (a name found gone, ENOENT, gives no state that EIO does not).
  for (std::size_t call = 1; call <= figures.calls.size(); ++call) {
    const int at = static_cast<int>(call);
    run("a confirmed run whose call " + std::to_string(at) + " (" +
            figures.calls[call - 1].Describe() + ") failed with EIO",
        {"y", "k"}, at, EIO);
  }

  for (std::size_t o = 0; o < 2; ++o) {
    Figures& counted = figures.by_ordering[o];
    for (const auto& [key, where] : met[o]) {
      const Judged& judged = verdicts.at(key);
      ++counted.states;
      switch (judged.verdict) {
        case Verdict::kKept:
          break;
        case Verdict::kBackupLess:
          ++counted.backup_less;
          if (where.scenario == kConfirmed) ++counted.backup_less_confirmed;
          Show(order, o, where, judged);
          break;
        case Verdict::kNameAside:
          ++counted.aside;
          Show(order, o, where, judged);
          break;
        case Verdict::kLoss:
          ++counted.losses;
          Finding loss = where;
          loss.why = judged.why;
          counted.first_losses.push_back(loss);
          break;
      }
    }
    // The earliest first: the confirmed run's, by its cuts.
    std::ranges::stable_sort(counted.first_losses, [](const Finding& a, const Finding& b) {
      const auto rank = [](const Finding& l) {
        return std::pair(l.scenario != kConfirmed, l.calls_made < 0 ? 1 << 30 : l.calls_made);
      };
      return rank(a) < rank(b);
    });
    if (counted.first_losses.size() > 3) counted.first_losses.resize(3);
  }
  return figures;
}

std::string Describe(const Finding& loss) {
  return loss.scenario + ", cut " + loss.cut + ": " + loss.why;
}

std::string TableOf(const std::vector<std::pair<const Order*, OrderFigures>>& swept) {
  std::ostringstream table;
  table << "| order | metadata | states | losses | backup-less | name empty |\n"
        << "|:--|:--|--:|--:|--:|--:|\n";
  for (const auto& [order, figures] : swept) {
    for (std::size_t o = 0; o < 2; ++o) {
      const Figures& f = figures.by_ordering[o];
      table << "| " << (o == 0 ? order->title : "") << " | " << kOrderingTitles[o] << " | "
            << f.states << " | " << f.losses << " | " << f.backup_less << " | " << f.aside
            << " |\n";
    }
  }
  return table.str();
}

// The table in doc/guarantees.md, between these lines.
constexpr std::string_view kTableStart =
    "<!-- power cut table: written by power_cut_sweep_test -->\n";
constexpr std::string_view kTableEnd = "<!-- end of the power cut table -->\n";

// The document holds the figures of this build's sweep: the test compares them, or writes them
// there where QUORVELT_WRITE_TABLE is set. Where the document's path is not given (the Windows
// build), there is nothing to compare.
void ExpectDocumentHolds(const std::string& table) {
  const std::string path = QUORVELT_GUARANTEES;
  if (path.empty()) return;
  std::ifstream in(path, std::ios::binary);
  ASSERT_TRUE(in) << path;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::size_t start = text.find(kTableStart);
  const std::size_t end = text.find(kTableEnd);
  ASSERT_NE(start, std::string::npos) << path << " lacks the line " << kTableStart;
  ASSERT_NE(end, std::string::npos) << path << " lacks the line " << kTableEnd;
  ASSERT_LT(start, end);
  const std::size_t from = start + kTableStart.size();
  if (std::getenv("QUORVELT_WRITE_TABLE") != nullptr) {
    text.replace(from, end - from, table);
    std::ofstream(path, std::ios::binary) << text;
    return;
  }
  EXPECT_EQ(text.substr(from, end - from), table)
      << path << " does not hold the sweep's figures; with QUORVELT_WRITE_TABLE=1 set, this "
      << "test writes them there";
}

// What each name holds in every state a cut leaves now, its bytes as runs ("X=a600b24" for 600
// bytes 'a' and 24 'b', "0" for zero bytes), in the order of the names; one line a state.
std::set<std::string> StatesOf(const MemoryFileSystem& disk, MetadataOrder ordering) {
  std::set<std::string> states;
  disk.ForEachStateAfterCut(ordering, [&](const CutState& state) {
    const MemoryFileSystem rebooted = state.Rebooted();
    EXPECT_EQ(rebooted.OpenHandleCount(), 0);
    std::string held;
    for (const auto& [path, file] : rebooted.Snapshot()) {
      if (file.kind != MemoryFile::Kind::kRegular) continue;
      held += path.substr(kHome.size()) + "=";
      for (std::size_t at = 0; at < file.bytes.size();) {
        std::size_t run = at;
        while (run < file.bytes.size() && file.bytes[run] == file.bytes[at]) ++run;
        held += file.bytes[at] == 0 ? '_' : static_cast<char>(file.bytes[at]);
        held += std::to_string(run - at);
        at = run;
      }
      held += " ";
    }
    states.insert(held);
  });
  return states;
}

// The disk in memory through a cut: what was flushed stays; a folder's changes since its flush
// reach the disk in order, or (weak) any of them, a change whose source is gone dropped; a file's
// unflushed writes survive sector by sector, in order, or only its length.
TEST(PowerCutSweep, TheDiskInMemoryLeavesWhatACutCanLeave) {
  MemoryFileSystem disk;
  disk.AddFile("X", Bytes(10, 'x'));
  disk.AddFile("Y", Bytes(10, 'y'));
  disk.KeepStableStorage();
  ASSERT_EQ(disk.Rename("Y", "Z", RenameMode::kReplace), 0);
  ASSERT_EQ(disk.Rename("X", "Y", RenameMode::kNoReplace), 0);
  ASSERT_EQ(disk.Rename("Z", "W", RenameMode::kReplace), 0);
  const std::set<std::string> ordered = {"X=x10 Y=y10 ", "X=x10 Z=y10 ", "Y=x10 Z=y10 ",
                                         "W=y10 Y=x10 "};
  EXPECT_EQ(StatesOf(disk, MetadataOrder::kOrdered), ordered);
  // The second rename alone replaces Y; the first and the third leave X; the third alone has
  // no Z to move, and is dropped.
  std::set<std::string> weak = ordered;
  weak.insert({"Y=x10 ", "W=y10 X=x10 "});
  EXPECT_EQ(StatesOf(disk, MetadataOrder::kWeak), weak);
  ASSERT_EQ(disk.SyncFolder("."), 0);
  EXPECT_EQ(StatesOf(disk, MetadataOrder::kWeak), std::set<std::string>{"W=y10 Y=x10 "});

  FileSystem::Handle file = -1;
  ASSERT_EQ(disk.Open("N", OpenMode::kCreateNew, file), 0);
  std::size_t put = 0;
  ASSERT_EQ(disk.Write(file, Bytes(600, 'a'), put), 0);
  ASSERT_EQ(disk.Write(file, Bytes(600, 'b'), put), 0);
  ASSERT_EQ(disk.SyncFolder("."), 0);
  // Sectors [0, 512) and [512, 600) of the first write, [600, 1024) and [1024, 1200) of the
  // second: each prefix, and the length with no data.
  EXPECT_EQ(StatesOf(disk, MetadataOrder::kOrdered),
            (std::set<std::string>{"N= W=y10 Y=x10 ", "N=a512 W=y10 Y=x10 ", "N=a600 W=y10 Y=x10 ",
                                   "N=a600b424 W=y10 Y=x10 ", "N=a600b600 W=y10 Y=x10 ",
                                   "N=_1200 W=y10 Y=x10 "}));
  ASSERT_EQ(disk.Sync(file), 0);
  EXPECT_EQ(StatesOf(disk, MetadataOrder::kWeak), std::set<std::string>{"N=a600b600 W=y10 Y=x10 "});
  EXPECT_EQ(disk.Close(file), 0);
}

// Every order, under both orderings, every cut of a confirmed run, a refused run and each
// undo: no state loses a version, and the figures are those of the document.
TEST(PowerCutSweep, EveryStateOfEveryCutKeepsAVersion) {
  std::vector<std::pair<const Order*, OrderFigures>> swept;
  for (const Order& order : kOrders) {
    swept.emplace_back(&order, Sweep(order));
    for (std::size_t o = 0; o < 2; ++o) {
      const Figures& figures = swept.back().second.by_ordering[o];
      SCOPED_TRACE(std::string(order.title) + ", " + kOrderingTitles[o] + " metadata");
      EXPECT_GT(figures.states, 1);
      EXPECT_EQ(figures.losses, 0);
      for (const Finding& loss : figures.first_losses) {
        ADD_FAILURE() << Describe(loss);
      }
      // Where folders can be flushed, a confirmed run never leaves the sorted file named
      // without a backup.
      EXPECT_TRUE(!order.device.flushes_folders || figures.backup_less_confirmed == 0)
          << figures.backup_less_confirmed;
      // The name is empty, the old file the backup, only where the order moves it aside.
      EXPECT_TRUE(order.moves_aside || figures.aside == 0) << figures.aside;
    }
  }
  const std::string table = TableOf(swept);
  std::cout << table;
  ExpectDocumentHolds(table);
}

// The sweep finds what it is for: on a disk that says it flushed a file and did not, the
// sorted file's data may be lost under the name, first at the cut right after the trade.
TEST(PowerCutSweep, FindsTheSortedFileNamedBeforeItsDataIsStable) {
  Order lying = kOrders[0];
  lying.device.flushes_files = false;
  const OrderFigures figures = Sweep(lying);
  int trade = 0;
  while (trade < std::ssize(figures.calls) &&
         figures.calls[static_cast<std::size_t>(trade)].Describe() !=
             "rename TEMP$$$$.$$$ PHONES.DIR (exchange)") {
    ++trade;
  }
  ASSERT_LT(trade, std::ssize(figures.calls)) << "no trade in the confirmed run";
  for (const Figures& each : figures.by_ordering) {
    ASSERT_FALSE(each.first_losses.empty());
    const Finding& first = each.first_losses.front();
    EXPECT_EQ(first.scenario, kConfirmed) << Describe(first);
    EXPECT_EQ(first.calls_made, trade + 1) << Describe(first);
  }
}

}  // namespace
