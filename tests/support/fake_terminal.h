#pragma once

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "allocation_counter.h"
#include "console/terminal.h"

// A terminal in memory. Input arrives in bursts: the bytes of one burst are there together,
// and between two bursts lies a pause long enough for any timed read to give up (unless
// pause_between_bursts is false: then the next burst follows at once, only in another read).
class FakeTerminal final : public Terminal {
 public:
  bool input_is_console = true;
  bool output_is_console = true;
  int columns = 80;
  bool screen_utf8 = false;
  // Whether the keyboard gives key text (as a Windows console does) rather than sequences.
  bool keys_as_text = false;
  std::vector<std::string> bursts;
  bool pause_between_bursts = true;
  // Heap allocations are counted from the first byte of this burst on (the answer's).
  std::size_t count_allocations_from_burst = static_cast<std::size_t>(-1);
  std::vector<TerminalKey> terminal_keys;

  // What reached standard output, in order, and every call other than Write, in order.
  std::string output;
  std::vector<std::string> events;
  bool signals_held = false;
  // How much of the output came before the keyboard was given back; npos until then.
  std::size_t output_at_keyboard_back = std::string::npos;

  bool InputIsConsole() const override { return input_is_console; }
  bool OutputIsConsole() const override { return output_is_console; }
  int Columns() const override { return columns; }
  bool ScreenShowsUtf8() const override { return screen_utf8; }
  bool KeysArriveAsKeyText() const override { return keys_as_text; }
  void Write(std::string_view bytes) override {
    const AllocationsUncounted uncounted;
    output += bytes;
  }
  void Flush() override {
    const AllocationsUncounted uncounted;
    events.push_back("flush");
  }
  void ClearDisplay() override {
    const AllocationsUncounted uncounted;
    events.push_back("clear");
  }
  std::span<const TerminalKey> TerminalKeys() const override { return terminal_keys; }

  std::ptrdiff_t ReadInput(std::span<std::uint8_t> buffer, int timeout_ms) override {
    const AllocationsUncounted uncounted;
    events.push_back(timeout_ms < 0 ? "wait" : "timed-read");
    if (next_byte_ == Current().size()) {
      if (burst_ + 1 >= bursts.size()) {
        if (timeout_ms < 0) return kEndOfInput;
        events.push_back("timed out");
        return kTimedOut;
      }
      ++burst_;
      next_byte_ = 0;
      if (timeout_ms >= 0 && pause_between_bursts) {
        events.push_back("timed out");
        return kTimedOut;
      }
    }
    const std::size_t count = std::min(buffer.size(), Current().size() - next_byte_);
    if (burst_ == count_allocations_from_burst && !allocation_count::Running()) {
      allocation_count::Start();
    }
    std::memcpy(buffer.data(), Current().data() + next_byte_, count);
    next_byte_ += count;
    return static_cast<std::ptrdiff_t>(count);
  }
  void DiscardTypedAhead() override {
    const AllocationsUncounted uncounted;
    events.push_back("discard");
    if (burst_ < bursts.size()) next_byte_ = Current().size();
  }
  void Pause(int milliseconds) override {
    const AllocationsUncounted uncounted;
    events.push_back("pause " + std::to_string(milliseconds));
  }
  void HoldTerminationSignals() override {
    const AllocationsUncounted uncounted;
    events.push_back("hold");
    signals_held = true;
  }
  void ReleaseTerminationSignals() override {
    const AllocationsUncounted uncounted;
    events.push_back("release");
    signals_held = false;
  }
  void GiveKeyboardBack() override {
    const AllocationsUncounted uncounted;
    events.push_back("keyboard back");
    if (output_at_keyboard_back == std::string::npos) output_at_keyboard_back = output.size();
  }
  void RestoreSettings() override {
    const AllocationsUncounted uncounted;
    events.push_back("restore");
  }

  // What has not been read yet, for whoever reads the terminal next.
  std::string Unread() const {
    std::string unread(Current().substr(next_byte_));
    for (std::size_t later = burst_ + 1; later < bursts.size(); ++later) unread += bursts[later];
    return unread;
  }

 private:
  std::string_view Current() const {
    return burst_ < bursts.size() ? std::string_view(bursts[burst_]) : std::string_view();
  }
  std::size_t burst_ = 0;
  std::size_t next_byte_ = 0;
};
