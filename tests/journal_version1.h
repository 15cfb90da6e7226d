// A journal turned into version 1, as every edit wrote it before version 2:
// its magic, its step, and its checksum made anew from the form as it is
// documented, apart from the code that reads it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tests/test_platform.h"

namespace version1 {

inline uint64_t Word(const Bytes& bytes, size_t at, int size) {
  uint64_t value = 0;
  for (int i = size - 1; i >= 0; --i) value = value << 8 | bytes[at + static_cast<size_t>(i)];
  return value;
}

inline uint64_t Step(uint64_t sum, uint64_t value) {
  sum = (sum ^ value) * 0x100000001B3;
  return sum ^ (sum >> 32);
}

// The sum of bytes [from, to), from `sum`.
inline uint64_t Piece(uint64_t sum, const Bytes& bytes, size_t from, size_t to) {
  uint64_t lanes[4] = {1, 2, 3, 4};
  size_t at = from;
  for (; at + 32 <= to; at += 32) {
    for (size_t lane = 0; lane < 4; ++lane)
      lanes[lane] = Step(lanes[lane], Word(bytes, at + 8 * lane, 8));
  }
  for (; at < to; ++at) lanes[0] = Step(lanes[0], bytes[at]);
  for (const uint64_t lane : lanes) sum = Step(sum, lane);
  return sum;
}

}  // namespace version1

// Step 0 is a journal of before the history.
inline void AsVersion1(Bytes& journal, uint32_t step) {
  journal[7] = '1';
  for (size_t i = 0; i < 4; ++i) journal[12 + i] = static_cast<uint8_t>(step >> (8 * i));
  uint64_t sum = 0xCBF29CE484222325;
  for (size_t at = 80; at + 12 <= journal.size();) {
    const size_t size = 12 + 2 * static_cast<size_t>(version1::Word(journal, at + 8, 4));
    sum = version1::Piece(sum, journal, at, at + size);
    at += size;
  }
  sum = version1::Piece(sum, journal, 16, 72);
  for (size_t i = 0; i < 8; ++i) journal[72 + i] = static_cast<uint8_t>(sum >> (8 * i));
}
