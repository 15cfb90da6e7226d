// The names of the region files: the header region and blocks 1 to 14, each
// in a text file of its own in the current directory.
#pragma once

#include <array>

inline constexpr int kRegionCount = 15;  // the header region and blocks 1 to 14

// "BEREI_" + two decimal digits + ".TXT", in the current directory.
using RegionName = std::array<char, 13>;
constexpr RegionName RegionFileName(int region_index) {
  RegionName name{"BEREI_00.TXT"};
  name[6] = static_cast<char>('0' + region_index / 10);
  name[7] = static_cast<char>('0' + region_index % 10);
  return name;
}
