#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "allocation_counter.h"
#include "app/error_stream.h"
#include "fake_terminal.h"

// Standard error in memory. Each write is entered among the terminal's events as "stderr",
// with how much of standard output had reached the terminal before it, so that its place shows.
class FakeErrorStream final : public ErrorStream {
 public:
  explicit FakeErrorStream(FakeTerminal& terminal) : terminal_(terminal) {}

  std::string written;
  std::vector<std::size_t> output_before;

  void Write(std::string_view lines) override {
    const AllocationsUncounted uncounted;
    written += lines;
    output_before.push_back(terminal_.output.size());
    terminal_.events.push_back("stderr");
  }

 private:
  FakeTerminal& terminal_;
};
