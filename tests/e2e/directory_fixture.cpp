#include "e2e/directory_fixture.h"

#include <cstdio>
#include <stdexcept>
#include <vector>

namespace e2e {

std::string FixtureHeader() {
  std::string header(kHeaderBytes, '\0');
  for (std::size_t i = 0; i < header.size(); ++i) header[i] = static_cast<char>(i * 7 + 3);
  return header;
}

std::string NamedEntry(std::string_view name, unsigned seed) {
  if (name.size() > kNameBytes) throw std::invalid_argument("name longer than its field");
  std::string entry(name);
  entry.resize(kNameBytes, ' ');
  for (std::size_t i = 0; i < kEntryBytes - kNameBytes; ++i) {
    entry.push_back(static_cast<char>(seed * 31 + i * 13 + 1));
  }
  return entry;
}

std::string EmptyEntry() {
  // Old data behind the blank name travels with it unchanged.
  std::string entry(kNameBytes, ' ');
  for (std::size_t i = 0; i < kEntryBytes - kNameBytes; ++i) {
    entry.push_back(static_cast<char>(0xA0 + i));
  }
  return entry;
}

DirectoryPair ScrambledDirectory() {
  // In byte order: upper case before lower case, no folding.
  std::vector<std::string> names = {"ALICE", "BETA"};
  constexpr unsigned kContacts = 180;
  for (unsigned n = 0; n < kContacts; ++n) {
    char name[16];
    std::snprintf(name, sizeof name, "CONTACT %03u", n);
    names.emplace_back(name);
  }
  for (const char* name : {"Zeta", "alpha", "zulu"}) names.emplace_back(name);
  constexpr std::size_t kEmpty = kEntries - 185;
  if (names.size() + kEmpty != kEntries) throw std::logic_error("fixture miscounted");

  DirectoryPair pair{FixtureHeader(), FixtureHeader()};
  for (std::size_t k = 0; k < names.size(); ++k) {
    pair.sorted += NamedEntry(names[k], static_cast<unsigned>(k));
  }
  for (std::size_t k = 0; k < kEmpty; ++k) pair.sorted += EmptyEntry();

  // File slot s holds name number (s * 53) mod 185; 53 is prime to 185, so each name comes once.
  // Every thirteenth slot holds an empty entry instead.
  std::size_t placed = 0;
  std::size_t empties = 0;
  for (std::size_t slot = 0; slot < kEntries; ++slot) {
    if (slot % 13 == 6 && empties < kEmpty) {
      pair.unsorted += EmptyEntry();
      ++empties;
      continue;
    }
    const std::size_t k = (placed * 53) % names.size();
    pair.unsorted += NamedEntry(names[k], static_cast<unsigned>(k));
    ++placed;
  }
  if (pair.unsorted.size() != kDirectoryBytes || pair.sorted.size() != kDirectoryBytes) {
    throw std::logic_error("fixture has the wrong size");
  }
  return pair;
}

}  // namespace e2e
