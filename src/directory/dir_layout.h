#pragma once

#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>
#include <utility>

// A dialing directory file: a header block the program never interprets, then a fixed run
// of entries whose first bytes are the name. Nothing past the last entry is read or written.
inline constexpr std::size_t HEADER_SIZE = 250;
inline constexpr std::size_t ENTRY_SIZE = 74;
inline constexpr std::size_t NAME_SIZE = 25;
inline constexpr int ENTRY_COUNT = 200;
// Replaces the leading blank of an empty entry while the table is in memory, so that empty
// entries sort after every other name. A name that really begins with this byte is no empty
// entry: the table remembers which entries carry the mark.
inline constexpr std::uint8_t EMPTY_MARK = 255;

inline constexpr std::size_t TABLE_SIZE = ENTRY_SIZE * ENTRY_COUNT;
inline constexpr std::size_t DIRECTORY_SIZE = HEADER_SIZE + TABLE_SIZE;

struct DirHeader {
  std::array<std::uint8_t, HEADER_SIZE> bytes;
};

struct DirEntry {
  // The name comes first; the other bytes travel with it unchanged.
  std::array<std::uint8_t, ENTRY_SIZE> bytes;

  std::span<std::uint8_t, NAME_SIZE> EntryName() {
    return std::span<std::uint8_t, ENTRY_SIZE>(bytes).first<NAME_SIZE>();
  }
  std::span<const std::uint8_t, NAME_SIZE> EntryName() const {
    return std::span<const std::uint8_t, ENTRY_SIZE>(bytes).first<NAME_SIZE>();
  }
};

// The entries in exactly the file's byte layout, so that the whole run of entries moves
// between the file and memory in one transfer, and beside them which ones the load pass
// marked. Entries are numbered 1 to ENTRY_COUNT.
class DirectoryTable {
 public:
  DirEntry& operator[](int k) { return entries_[Index(k)]; }
  const DirEntry& operator[](int k) const { return entries_[Index(k)]; }

  // Whether entry k holds EMPTY_MARK in place of its leading blank.
  bool Marked(int k) const { return marked_[Index(k)]; }
  void SetMarked(int k, bool marked) { marked_[Index(k)] = marked; }

  // Exchanges two whole entries; a mark goes with its entry.
  void Exchange(int i, int j) {
    std::swap(entries_[Index(i)], entries_[Index(j)]);
    std::swap(marked_[Index(i)], marked_[Index(j)]);
  }

  std::span<std::uint8_t, TABLE_SIZE> Bytes() {
    return std::span<std::uint8_t, TABLE_SIZE>(reinterpret_cast<std::uint8_t*>(entries_.data()),
                                               TABLE_SIZE);
  }
  std::span<const std::uint8_t, TABLE_SIZE> Bytes() const {
    return std::span<const std::uint8_t, TABLE_SIZE>(
        reinterpret_cast<const std::uint8_t*>(entries_.data()), TABLE_SIZE);
  }

 private:
  static std::size_t Index(int k) {
    assert(k >= 1 && k <= ENTRY_COUNT);
    return static_cast<std::size_t>(k - 1);
  }

  std::array<DirEntry, ENTRY_COUNT> entries_{};
  std::array<bool, ENTRY_COUNT> marked_{};
};

// The header and the entries together, laid out as in the file with nothing between them, so
// that the whole directory moves between the file and memory in one transfer.
struct DirectoryContents {
  DirHeader header{};
  DirectoryTable table{};

  // The file's bytes: the header's, then the entries'. Seen as the object's own bytes, which
  // begin with the header and go on with the table's first member, its entries.
  std::span<std::uint8_t, DIRECTORY_SIZE> Bytes() {
    return std::span<std::uint8_t, DIRECTORY_SIZE>(reinterpret_cast<std::uint8_t*>(this),
                                                   DIRECTORY_SIZE);
  }
};

static_assert(sizeof(DirHeader) == HEADER_SIZE);
static_assert(sizeof(DirEntry) == ENTRY_SIZE);
static_assert(sizeof(std::array<DirEntry, ENTRY_COUNT>) == TABLE_SIZE);
static_assert(std::is_trivially_copyable_v<DirEntry> && std::is_standard_layout_v<DirEntry>);
static_assert(std::is_standard_layout_v<DirectoryTable>);
static_assert(std::is_standard_layout_v<DirectoryContents>);
static_assert(offsetof(DirectoryContents, table) == HEADER_SIZE);
static_assert(sizeof(DirectoryContents) >= DIRECTORY_SIZE);
