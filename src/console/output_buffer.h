#pragma once

#include <array>
#include <cstddef>
#include <string_view>

// Where gathered output goes: the platform's write of standard output. It writes every byte
// unless the stream fails; then the rest is dropped, since a failed write is ignored.
class OutputSink {
 public:
  virtual void Send(std::string_view bytes) = 0;

 protected:
  ~OutputSink() = default;
};

// Gathers the console's output into writes of up to 4 KiB, so that a screenful of short
// messages costs one system call. A write bigger than the room left first sends what is
// gathered; one as big as the whole buffer then goes to the sink as it is, not in buffer-sized
// copies. Every byte reaches the sink in order; nothing is allocated.
class OutputBuffer {
 public:
  static constexpr std::size_t kCapacity = 4096;

  explicit OutputBuffer(OutputSink& sink) : sink_(sink) {}
  OutputBuffer(const OutputBuffer&) = delete;
  OutputBuffer& operator=(const OutputBuffer&) = delete;

  void Write(std::string_view bytes);
  // Sends what is gathered; with nothing gathered the sink is not called.
  void Flush();

 private:
  OutputSink& sink_;
  std::size_t pending_ = 0;
  std::array<char, kCapacity> gathered_;
};
