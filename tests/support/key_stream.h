#pragma once

#include <cstddef>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "console/key_decoder.h"

inline constexpr std::size_t WHOLE = std::numeric_limits<std::size_t>::max();

std::string TextOf(const DecodedKey& key);

// The keys that the console's loop takes from input arriving in bursts, with a pause between two
// bursts and after the last; each burst comes in reads of at most max_read bytes into a buffer
// of capacity bytes. Ends with "(waits)" when the input ends while the decoder waits for more
// than a pause.
std::vector<std::string> KeysFromBursts(const std::vector<std::string>& bursts,
                                        std::size_t max_read = WHOLE, std::size_t capacity = 32,
                                        std::span<const TerminalKey> terminal_keys = {});
