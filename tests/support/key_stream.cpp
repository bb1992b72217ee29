#include "support/key_stream.h"

#include <algorithm>

namespace {

constexpr DecoderState GROUND{};

}  // namespace

std::string TextOf(const DecodedKey& key) {
  return {reinterpret_cast<const char*>(key.text), key.length};
}

std::vector<std::string> KeysFromBursts(const std::vector<std::string>& bursts,
                                        std::size_t max_read, std::size_t capacity,
                                        std::span<const TerminalKey> terminal_keys) {
  std::vector<std::string> keys;
  std::vector<std::uint8_t> pending;
  DecoderState state;
  std::size_t burst = 0;
  std::size_t next = 0;
  bool paused = false;
  for (int step = 0; step < 100000; ++step) {
    const DecodedKey key = DecodeKey(pending, paused, state, terminal_keys);
    if (key.consumed > pending.size()) return {"consumed out of range"};
    pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(key.consumed));
    state = key.next;
    paused = false;
    if (key.status == DecodedKey::Status::kKey) keys.push_back(TextOf(key));
    if (key.status != DecodedKey::Status::kNeedMore) continue;
    // A blocking read goes on into the next burst; a timed one meets the pause first.
    if (burst < bursts.size() && next == bursts[burst].size() && !key.pause_decides) {
      ++burst;
      next = 0;
    }
    if (burst >= bursts.size()) {
      if (key.pause_decides) {
        paused = true;
        continue;
      }
      if (!pending.empty() || !(state == GROUND)) keys.push_back("(waits)");
      return keys;
    }
    const std::string& from = bursts[burst];
    if (next == from.size()) {
      ++burst;
      next = 0;
      paused = true;
      continue;
    }
    if (pending.size() == capacity) return {"waits with a full buffer"};
    const std::size_t count = std::min({max_read, capacity - pending.size(), from.size() - next});
    pending.insert(pending.end(), from.begin() + static_cast<std::ptrdiff_t>(next),
                   from.begin() + static_cast<std::ptrdiff_t>(next + count));
    next += count;
  }
  return {"no end"};
}
