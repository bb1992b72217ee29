#include "directory/directory_passes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "directory/entry_sort.h"
#include "fake_block_file.h"
#include "table_builders.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Kind = FakeBlockFile::Kind;

std::size_t EntryOffset(int k) {
  return HEADER_SIZE + ENTRY_SIZE * static_cast<std::size_t>(k - 1);
}

// A directory image of the given length: a patterned header, and entries with distinct
// letter names in no order. Entries are laid out as in a full file and then cut.
Bytes DirectoryImage(std::size_t length = DIRECTORY_SIZE) {
  Bytes image(std::max(length, DIRECTORY_SIZE));
  for (std::size_t b = 0; b < HEADER_SIZE; ++b) image[b] = static_cast<std::uint8_t>(b * 7 + 3);
  std::mt19937 rng(7);
  std::vector<int> order(ENTRY_COUNT);
  for (int k = 1; k <= ENTRY_COUNT; ++k) order[k - 1] = k;
  std::ranges::shuffle(order, rng);
  for (int k = 1; k <= ENTRY_COUNT; ++k) {
    DirEntry entry;
    const int rank = order[k - 1];
    const std::string name{static_cast<char>('A' + rank % 26), static_cast<char>('a' + rank / 26)};
    PutEntry(entry, NameOf(name), k);
    std::ranges::copy(entry.bytes, image.begin() + static_cast<std::ptrdiff_t>(EntryOffset(k)));
  }
  for (std::size_t b = DIRECTORY_SIZE; b < image.size(); ++b) image[b] = 0xEE;
  image.resize(length);
  return image;
}

void SetEntry(Bytes& image, int k, const ModelName& name, int stamp) {
  DirEntry entry;
  PutEntry(entry, name, stamp);
  std::ranges::copy(entry.bytes, image.begin() + static_cast<std::ptrdiff_t>(EntryOffset(k)));
}

std::span<const std::uint8_t> EntryIn(const Bytes& image, int k) {
  return std::span(image).subspan(EntryOffset(k), ENTRY_SIZE);
}

Bytes AsBytes(std::span<const std::uint8_t> bytes) { return Bytes(bytes.begin(), bytes.end()); }

// The table and header live in static storage in the program; so do they here, and each run
// starts from garbage to show that loading overwrites every byte.
struct Rewrite {
  FakeBlockFile directory_file;
  FakeBlockFile work_file;
};

DirHeader header;
DirectoryTable table;

void FillWithGarbage() {
  header.bytes.fill(0xAA);
  std::ranges::fill(table.Bytes(), 0xAA);
  for (int k = 1; k <= ENTRY_COUNT; ++k) table.SetMarked(k, true);
}

Rewrite LoadFrom(const Bytes& image) {
  FillWithGarbage();
  Rewrite rewrite{FakeBlockFile(image), FakeBlockFile()};
  EXPECT_EQ(ReadHeader(rewrite.directory_file, header), 0);
  EXPECT_EQ(WriteHeader(rewrite.work_file, header), 0);
  EXPECT_EQ(LoadEntries(rewrite.directory_file, table), 0);
  return rewrite;
}

Bytes RewriteOf(const Bytes& image) {
  Rewrite rewrite = LoadFrom(image);
  SortEntries(table, 1, ENTRY_COUNT);
  EXPECT_EQ(StoreEntries(table, rewrite.work_file), 0);
  return rewrite.work_file.Content();
}

// Entries as whole records, sorted by name alone; for tables whose names are distinct.
std::vector<Bytes> EntriesByName(const Bytes& image) {
  std::vector<Bytes> entries;
  for (int k = 1; k <= ENTRY_COUNT; ++k) entries.push_back(AsBytes(EntryIn(image, k)));
  std::ranges::sort(entries, [](const Bytes& a, const Bytes& b) {
    return std::lexicographical_compare(a.begin(), a.begin() + NAME_SIZE, b.begin(),
                                        b.begin() + NAME_SIZE);
  });
  return entries;
}

TEST(DirectoryPasses, RewritesAFullFileWithTheHeaderKeptAndEntriesInNameOrder) {
  Bytes image = DirectoryImage();
  // Bytes a text mode would translate must pass through untouched.
  SetEntry(image, 17, NameOf("Line\r\nfeed\x1a"), 17);
  Rewrite rewrite = LoadFrom(image);
  SortEntries(table, 1, ENTRY_COUNT);
  EXPECT_EQ(StoreEntries(table, rewrite.work_file), 0);

  const Bytes& out = rewrite.work_file.Content();
  ASSERT_EQ(out.size(), DIRECTORY_SIZE);
  EXPECT_TRUE(std::equal(image.begin(), image.begin() + HEADER_SIZE, out.begin()));
  const std::vector<Bytes> expected = EntriesByName(image);
  for (int k = 1; k <= ENTRY_COUNT; ++k) {
    EXPECT_EQ(AsBytes(EntryIn(out, k)), expected[k - 1]) << "at position " << k;
  }

  using T = FakeBlockFile::Transfer;
  EXPECT_EQ(rewrite.directory_file.Transfers(),
            (std::vector<T>{{Kind::kRead, 0, HEADER_SIZE, false},
                            {Kind::kRead, HEADER_SIZE, TABLE_SIZE, false}}));
  EXPECT_EQ(rewrite.work_file.Transfers(),
            (std::vector<T>{{Kind::kWrite, 0, HEADER_SIZE, false},
                            {Kind::kWrite, HEADER_SIZE, TABLE_SIZE, false}}));
}

TEST(DirectoryPasses, LoadsAShortFileWithTheMissingBytesZero) {
  for (const std::size_t length : {std::size_t{1020}, std::size_t{100}, std::size_t{0}}) {
    SCOPED_TRACE(length);
    const Bytes image = DirectoryImage(length);
    LoadFrom(image);

    Bytes expected(DIRECTORY_SIZE, 0);
    std::ranges::copy(image, expected.begin());
    EXPECT_EQ(AsBytes(header.bytes), Bytes(expected.begin(), expected.begin() + HEADER_SIZE));
    EXPECT_EQ(AsBytes(table.Bytes()), Bytes(expected.begin() + HEADER_SIZE, expected.end()));
  }
}

TEST(DirectoryPasses, WritesAFullDirectoryForAShortFileWithTheZeroEntriesFirst) {
  const Bytes image = DirectoryImage(1020);
  const Bytes out = RewriteOf(image);
  ASSERT_EQ(out.size(), DIRECTORY_SIZE);
  EXPECT_TRUE(std::equal(image.begin(), image.begin() + HEADER_SIZE, out.begin()));

  // Entries 12 to 200 lay past the end: 189 zero records, before every letter name.
  const Bytes zero_entry(ENTRY_SIZE, 0);
  for (int k = 1; k <= 189; ++k) EXPECT_EQ(AsBytes(EntryIn(out, k)), zero_entry) << k;

  // Entries 1 to 10 whole and 30 bytes of entry 11, in name order after them.
  Bytes full_length = image;
  full_length.resize(DIRECTORY_SIZE, 0);
  std::vector<Bytes> expected = EntriesByName(full_length);
  for (int k = 190; k <= ENTRY_COUNT; ++k) {
    EXPECT_EQ(AsBytes(EntryIn(out, k)), expected[static_cast<std::size_t>(k - 1)]) << k;
  }
  const Bytes entry_11 = AsBytes(EntryIn(full_length, 11));
  EXPECT_TRUE(std::equal(entry_11.begin() + 30, entry_11.end(), zero_entry.begin()));
  EXPECT_NE(std::ranges::find(expected, entry_11), expected.end());
}

TEST(DirectoryPasses, WritesTheFullSizeForTinyAndEmptyFiles) {
  Bytes expected_100(DIRECTORY_SIZE, 0);
  const Bytes image_100 = DirectoryImage(100);
  std::ranges::copy(image_100, expected_100.begin());

  EXPECT_EQ(RewriteOf(image_100), expected_100);
  EXPECT_EQ(RewriteOf({}), Bytes(DIRECTORY_SIZE, 0));
}

TEST(DirectoryPasses, NeverReadsPastTheLastEntry) {
  const Bytes longer = DirectoryImage(DIRECTORY_SIZE + 950);
  Rewrite rewrite = LoadFrom(longer);
  SortEntries(table, 1, ENTRY_COUNT);
  EXPECT_EQ(StoreEntries(table, rewrite.work_file), 0);

  EXPECT_EQ(rewrite.directory_file.Position(), DIRECTORY_SIZE);
  EXPECT_EQ(rewrite.work_file.Content(), RewriteOf(DirectoryImage()));
}

TEST(DirectoryPasses, MarksExactlyTheNamesThatBeginWithABlank) {
  Bytes image = DirectoryImage();
  SetEntry(image, 3, NameOf(""), 3);
  SetEntry(image, 4, NameOf(" Tamsin"), 4);
  SetEntry(image, 5,
           NameOf("\xff"
                  "Already"),
           5);
  SetEntry(image, 6, NameOf("", 0), 6);
  SetEntry(image, 7, NameOf("Ends in a blank  "), 7);
  LoadFrom(image);

  for (int k = 1; k <= ENTRY_COUNT; ++k) {
    Bytes expected = AsBytes(EntryIn(image, k));
    if (k == 3 || k == 4) expected[0] = EMPTY_MARK;
    EXPECT_EQ(AsBytes(table[k].bytes), expected) << "entry " << k;
    EXPECT_EQ(table.Marked(k), k == 3 || k == 4) << "entry " << k;
  }
}

TEST(DirectoryPasses, StoresOnlyTheMarkedEntriesWithABlankAgainAndNothingElseChanged) {
  Bytes image = DirectoryImage();
  FillWithGarbage();
  std::ranges::copy(std::span(image).subspan(HEADER_SIZE, TABLE_SIZE), table.Bytes().begin());
  for (int k = 1; k <= ENTRY_COUNT; ++k) table.SetMarked(k, false);
  table[9].bytes[0] = EMPTY_MARK;
  table.SetMarked(9, true);
  table[10].bytes[1] = EMPTY_MARK;  // only the first byte is a mark
  table[11].bytes[0] = EMPTY_MARK;  // a name of its own that begins with 255, not a mark
  FakeBlockFile work_file;

  EXPECT_EQ(StoreEntries(table, work_file), 0);

  image[EntryOffset(9)] = ' ';
  image[EntryOffset(10) + 1] = EMPTY_MARK;
  image[EntryOffset(11)] = EMPTY_MARK;
  EXPECT_EQ(work_file.Content(), Bytes(image.begin() + HEADER_SIZE, image.end()));
  EXPECT_EQ(table[9].bytes[0], ' ');
  EXPECT_FALSE(table.Marked(9));
}

TEST(DirectoryPasses, PutsEmptyAndMarkedNamesLastAndWritesThemBackAsRead) {
  Bytes image = DirectoryImage();
  const int blank_entries[] = {1, 40, 41, 99, 150, 200};
  for (int k : blank_entries) SetEntry(image, k, NameOf(""), k);
  SetEntry(image, 70, NameOf(" Zed"), 70);
  SetEntry(image, 120,
           NameOf("\xff"
                  "Mark"),
           120);
  SetEntry(image, 130, NameOf("", 0), 130);
  SetEntry(image, 131, NameOf(std::string("\0Zed", 4)), 131);

  const Bytes out = RewriteOf(image);

  EXPECT_EQ(AsBytes(EntryIn(out, 1)), AsBytes(EntryIn(image, 130)));
  EXPECT_EQ(AsBytes(EntryIn(out, 2)), AsBytes(EntryIn(image, 131)));
  // Six blank names, then (by bytes 1 to 24) the name that begins with byte 255, then " Zed".
  // Equal names keep no fixed order, so the blank ones may come in any.
  std::vector<Bytes> tail;
  for (int k = 193; k <= 198; ++k) tail.push_back(AsBytes(EntryIn(out, k)));
  std::vector<Bytes> blanks;
  for (int k : blank_entries) blanks.push_back(AsBytes(EntryIn(image, k)));
  EXPECT_TRUE(std::ranges::is_permutation(tail, blanks));

  // Sorted among the marked names, but its own first byte 255 is written back as it was.
  EXPECT_EQ(AsBytes(EntryIn(out, 199)), AsBytes(EntryIn(image, 120)));
  EXPECT_EQ(AsBytes(EntryIn(out, 200)), AsBytes(EntryIn(image, 70)));

  for (int k = 3; k <= 192; ++k) {
    EXPECT_TRUE(std::isalpha(out[EntryOffset(k)])) << "at position " << k;
  }
}

struct FailureCase {
  const char* label;
  bool fail_directory_file;  // otherwise the work file
  std::size_t failing_transfer;
};

TEST(DirectoryPasses, AFailingTransferEndsThePassWithItsOwnError) {
  const FailureCase cases[] = {
      {"header read", true, 1},
      {"entries read", true, 2},
      {"header write", false, 1},
      {"entries write", false, 2},
  };
  Bytes image = DirectoryImage();
  for (int k = 1; k <= ENTRY_COUNT; ++k) image[EntryOffset(k)] = ' ';

  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.label);
    FillWithGarbage();
    FakeBlockFile directory_file(image);
    FakeBlockFile work_file;
    (c.fail_directory_file ? directory_file : work_file).FailTransfer(c.failing_transfer);
    // The first failing pass gives the transfer's error, and nothing runs after it.
    const auto run_to_failure = [&]() -> int {
      if (const int error = ReadHeader(directory_file, header)) return error;
      if (const int error = WriteHeader(work_file, header)) return error;
      const DirectoryTable before_load = table;
      if (const int error = LoadEntries(directory_file, table)) {
        // No record was read, so none may have been marked either.
        EXPECT_EQ(AsBytes(table.Bytes()), AsBytes(before_load.Bytes()));
        return error;
      }
      SortEntries(table, 1, ENTRY_COUNT);
      return StoreEntries(table, work_file);
    };

    EXPECT_EQ(run_to_failure(), kInjectedError);

    // Nothing is tried again and nothing follows the failure.
    const FakeBlockFile& failing = c.fail_directory_file ? directory_file : work_file;
    ASSERT_EQ(failing.Transfers().size(), c.failing_transfer);
    EXPECT_TRUE(failing.Transfers().back().failed);
    // Only the header can have been written before the failing transfer.
    if (c.fail_directory_file) {
      EXPECT_EQ(work_file.Transfers().size(), c.failing_transfer - 1);
    }
    EXPECT_EQ(work_file.Content().size(), (c.failing_transfer - 1) * HEADER_SIZE);
  }
}

}  // namespace
