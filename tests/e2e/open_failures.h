// World file names that cannot be opened, for both tools, in a folder that
// holds the file W.WLD and the folder dir.
#pragma once

#include <string>

struct OpenFailure {
  std::string name;
  int error_number;
};

inline const OpenFailure kOpenFailures[] = {
    {"NOPE.WLD", 2}, {"/NOPE.WLD", 2},           {"", 2}, {"nodir/W.WLD", 3}, {"W.WLD/x", 3},
    {"dir", 5},      {std::string(300, 'n'), 3},
};
