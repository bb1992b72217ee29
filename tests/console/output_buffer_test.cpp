#include "console/output_buffer.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "allocation_counter.h"

namespace {

// Keeps every batch the buffer sends, and where its bytes lay.
class RecordingSink final : public OutputSink {
 public:
  struct Batch {
    std::string bytes;
    const char* from;
  };
  std::vector<Batch> batches;

  void Send(std::string_view bytes) override {
    const AllocationsUncounted uncounted;
    batches.push_back({std::string(bytes), bytes.data()});
  }
};

constexpr std::size_t kFlush = 0;
constexpr std::size_t kRoom = OutputBuffer::kCapacity;

// A batch as the sink saw it: its size, and whether it is the caller's own bytes (handed over
// as they are) rather than a copy gathered in the buffer.
struct Sent {
  std::size_t size;
  bool callers_bytes;
  bool operator==(const Sent&) const = default;
};

void PrintTo(const Sent& sent, std::ostream* out) {
  *out << sent.size << (sent.callers_bytes ? " passed through" : " gathered");
}

TEST(OutputBuffer, GathersSmallWritesAndPassesOversizeOnesStraightThrough) {
  struct Case {
    const char* name;
    // Sizes of writes in turn; kFlush is a Flush.
    std::vector<std::size_t> steps;
    std::vector<Sent> sent;
  };
  const Case cases[] = {
      {"small writes wait for the flush", {1, 10, 100}, {}},
      {"the flush sends them as one", {1, 10, 100, kFlush}, {{111, false}}},
      {"nothing gathered, nothing sent", {kFlush}, {}},
      {"a write that fills the buffer sends it at once", {4000, 96}, {{kRoom, false}}},
      {"beyond the room: what is gathered goes first, the write is gathered anew",
       {4000, 200, kFlush},
       {{4000, false}, {200, false}}},
      {"bigger than the buffer: straight through", {5000}, {{5000, true}}},
      {"as big as the buffer, behind a byte", {1, kRoom}, {{1, false}, {kRoom, true}}},
      {"bigger than the room: the gathered bytes, then the write as it is",
       {10, 5000, 3, kFlush},
       {{10, false}, {5000, true}, {3, false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each write in a letter of its own, so that order and loss show.
    std::vector<std::string> writes;
    std::string written;
    for (const std::size_t size : c.steps) {
      writes.emplace_back(size, static_cast<char>('a' + writes.size()));
      written += writes.back();
    }
    RecordingSink sink;
    OutputBuffer buffer(sink);

    allocation_count::Start();
    for (const std::string& write : writes) {
      if (write.empty()) {
        buffer.Flush();
      } else {
        buffer.Write(write);
      }
    }
    EXPECT_EQ(allocation_count::Stop(), 0u);

    std::vector<Sent> sent;
    std::string received;
    for (const RecordingSink::Batch& batch : sink.batches) {
      bool callers = false;
      for (const std::string& write : writes) callers |= batch.from == write.data();
      sent.push_back({batch.bytes.size(), callers});
      received += batch.bytes;
    }
    EXPECT_EQ(sent, c.sent);
    // Whatever is still gathered follows them.
    const std::size_t before_flush = sink.batches.size();
    buffer.Flush();
    for (std::size_t at = before_flush; at < sink.batches.size(); ++at) {
      received += sink.batches[at].bytes;
    }
    EXPECT_TRUE(received == written) << "bytes lost or out of order";
  }
}

}  // namespace
