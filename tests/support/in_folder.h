#pragma once

#include <string>

#include "allocation_counter.h"
#include "forwarding_file_system.h"

// A file system as a process in another current folder sees it: every relative name is taken
// from that folder. Two runs in two folders can then share one disk in memory.
class InFolder final : public ForwardingFileSystem {
 public:
  InFolder(FileSystem& inner, std::string folder)
      : ForwardingFileSystem(inner), folder_(std::move(folder)) {}

 private:
  const char* PassName(int number, const char* name) override {
    const AllocationsUncounted uncounted;
    std::string& room = number == 0 ? first_ : second_;
    room = name[0] == '/' ? std::string(name) : folder_ + "/" + name;
    return room.c_str();
  }

  std::string folder_;
  std::string first_;
  std::string second_;
};
