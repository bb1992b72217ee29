#include "rewrite/open_file_block.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "memory_file_system.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Whatever the block held before, what the file lacks reads as zero bytes: the reads of a
// short directory file fill a table that may hold an earlier run's entries.
TEST(OpenFileBlock, ReadsZeroBytesPastTheEndOfTheFile) {
  for (const std::size_t length : {std::size_t{0}, std::size_t{100}, std::size_t{250}}) {
    SCOPED_TRACE(length);
    MemoryFileSystem files;
    Bytes content(length);
    for (std::size_t at = 0; at < length; ++at) content[at] = static_cast<std::uint8_t>(at + 1);
    files.AddFile("SHORT.DIR", content);
    FileSystem::Handle handle = -1;
    ASSERT_EQ(files.Open("SHORT.DIR", OpenMode::kReadExisting, handle), 0);
    OpenFileBlock block(files);
    block.Attach(handle);

    Bytes target(250, 0xAA);
    ASSERT_EQ(block.ReadBlock(target), 0);

    Bytes expected = content;
    expected.resize(250, 0);
    EXPECT_EQ(target, expected);
    EXPECT_EQ(files.Close(handle), 0);
  }
}

}  // namespace
