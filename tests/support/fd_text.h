#pragma once

#include <chrono>
#include <string>
#include <string_view>

// Writes all of the text, going on after interruptions; gives up once a write fails. Only
// write(2), so a forked child may use it too.
void WriteText(int fd, std::string_view text);

// Reads until the end of the data, or until nothing has come for the limit.
std::string ReadToEnd(int fd, std::chrono::milliseconds limit = std::chrono::seconds(10));
