// How import tells the form of an input by its name: its ending, in any
// case, as users of Windows and of cameras write them.
#pragma once

#include <cstddef>
#include <string_view>

// `ending` in lower case.
inline bool EndsWithCaseless(std::string_view name, std::string_view ending) {
  if (name.size() < ending.size()) return false;
  name.remove_prefix(name.size() - ending.size());
  for (size_t i = 0; i < ending.size(); ++i) {
    const char c = name[i];
    const char lower = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    if (lower != ending[i]) return false;
  }
  return true;
}
