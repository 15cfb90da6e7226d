// The message lines of textkart and kartgrid as the in-process tests hold
// them: the same expectations on every system.
#pragma once

#include <string>

#include "common/line_end.h"

// The tools' lines with "\n" line ends, as the expectations write them
// on every system; the Windows tests hold the lines to their CR LF.
inline std::string WithNewlines(std::string text) {
  if (kMessageLineEnd == "\n") return text;
  std::string lines;
  for (size_t at = 0; at < text.size();) {
    if (text.compare(at, kMessageLineEnd.size(), kMessageLineEnd) == 0) {
      lines += '\n';
      at += kMessageLineEnd.size();
    } else {
      lines += text[at++];
    }
  }
  return lines;
}
