// Writes the binary sample directory from its readable source (format described there):
//   make_sample examples/sample.txt examples/SAMPLE.DIR

#include <algorithm>
#include <array>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "directory/dir_layout.h"

namespace {

constexpr char BLANK = ' ';

void PutField(std::vector<std::uint8_t>& image, std::size_t offset, std::size_t size,
              std::string_view text, char fill, int line_number) {
  if (text.size() > size) {
    throw std::runtime_error("line " + std::to_string(line_number) + ": \"" + std::string(text) +
                             "\" is longer than " + std::to_string(size) + " bytes");
  }
  std::fill_n(image.begin() + static_cast<std::ptrdiff_t>(offset), size,
              static_cast<std::uint8_t>(fill));
  std::ranges::copy(text, image.begin() + static_cast<std::ptrdiff_t>(offset));
}

std::vector<std::uint8_t> BuildImage(std::istream& source) {
  std::vector<std::uint8_t> image(DIRECTORY_SIZE, static_cast<std::uint8_t>(BLANK));
  bool have_header = false;
  int entry = 0;
  int line_number = 0;
  for (std::string line; std::getline(source, line);) {
    ++line_number;
    if (line.empty() || line.front() == '#') continue;
    if (!have_header) {
      PutField(image, 0, HEADER_SIZE, line, '\0', line_number);
      have_header = true;
      continue;
    }
    const std::size_t bar = line.find('|');
    if (bar == std::string::npos) {
      throw std::runtime_error("line " + std::to_string(line_number) + ": no '|' in entry");
    }
    if (++entry > ENTRY_COUNT) throw std::runtime_error("more entries than the directory holds");
    const std::size_t offset = HEADER_SIZE + ENTRY_SIZE * static_cast<std::size_t>(entry - 1);
    const std::string_view text(line);
    PutField(image, offset, NAME_SIZE, text.substr(0, bar), BLANK, line_number);
    PutField(image, offset + NAME_SIZE, ENTRY_SIZE - NAME_SIZE, text.substr(bar + 1), BLANK,
             line_number);
  }
  if (!have_header) throw std::runtime_error("no header line");
  return image;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: make_sample SOURCE.txt OUTPUT.DIR\n";
    return 2;
  }
  try {
    std::ifstream source(argv[1]);
    if (!source) throw std::runtime_error(std::string("cannot read ") + argv[1]);
    const std::vector<std::uint8_t> image = BuildImage(source);
    std::ofstream output(argv[2], std::ios::binary | std::ios::trunc);
    output.write(reinterpret_cast<const char*>(image.data()),
                 static_cast<std::streamsize>(image.size()));
    output.close();
    if (!output) throw std::runtime_error(std::string("cannot write ") + argv[2]);
  } catch (const std::exception& error) {
    std::cerr << "make_sample: " << error.what() << '\n';
    return 1;
  }
  return 0;
}
