#include "console/output_buffer.h"

#include <algorithm>

void OutputBuffer::Write(std::string_view bytes) {
  if (bytes.size() > kCapacity - pending_) {
    Flush();
    if (bytes.size() >= kCapacity) {
      sink_.Send(bytes);
      return;
    }
  }
  std::copy(bytes.begin(), bytes.end(), gathered_.begin() + static_cast<std::ptrdiff_t>(pending_));
  pending_ += bytes.size();
  if (pending_ == kCapacity) Flush();
}

void OutputBuffer::Flush() {
  if (pending_ == 0) return;
  sink_.Send({gathered_.data(), pending_});
  pending_ = 0;
}
