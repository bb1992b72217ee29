#pragma once

#include <string_view>

// Standard error, where a failed run says why. Writing never allocates and never fails the
// run: text that cannot be written is lost.
class ErrorStream {
 public:
  // Whole lines, each ended by a line feed.
  virtual void Write(std::string_view lines) = 0;

 protected:
  ~ErrorStream() = default;
};

// The process's own standard error.
class StandardError final : public ErrorStream {
 public:
  void Write(std::string_view lines) override;
};
