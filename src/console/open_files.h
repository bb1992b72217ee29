#pragma once

// The files a program has open, as far as its orderly end is concerned.
class OpenFiles {
 public:
  virtual ~OpenFiles() = default;
  // Closes every file still open. Failures are ignored: the program is ending.
  virtual void CloseAll() noexcept = 0;
};
