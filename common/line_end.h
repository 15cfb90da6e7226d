// Every line the tools write, on the console and in the region files, ends
// with CR LF, whatever the system.
#pragma once

#include <string_view>

inline constexpr std::string_view kLineEnd = "\r\n";
