// The names of the region files: the header region and blocks 1 to 14, each
// in a text file of its own in the current directory.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

inline constexpr int kRegionCount = 15;  // the header region and blocks 1 to 14

// "BEREI_" + two decimal digits + ".TXT", in the current directory.
using RegionName = std::array<char, 13>;
constexpr RegionName RegionFileName(int region_index) {
  RegionName name{"BEREI_00.TXT"};
  name[6] = static_cast<char>('0' + region_index / 10);
  name[7] = static_cast<char>('0' + region_index % 10);
  return name;
}

// Windows ignores the case of names, so there "berei_02.txt" names the file
// that the tools open as BEREI_02.TXT; other systems take a name as it is.
#ifdef _WIN32
inline constexpr bool kNamesIgnoreCase = true;
#else
inline constexpr bool kNamesIgnoreCase = false;
#endif

// Whether `name` is region file `region_index`'s name as the system reads it.
constexpr bool IsRegionFileName(std::string_view name, int region_index) {
  const RegionName expected = RegionFileName(region_index);
  if (name.size() != expected.size() - 1) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    if (kNamesIgnoreCase && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != expected[i]) return false;
  }
  return true;
}
