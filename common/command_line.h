// The command line both tools take: one world file name.
#pragma once

#include <span>
#include <string_view>

// The world file name when the command line is exactly one argument other
// than "?"; nullptr when the tool is to show its usage line instead. Any
// number of arguments but one, however many, is the usage line.
inline const char* WorldFileName(std::span<const char* const> args) {
  if (args.size() != 2 || std::string_view(args[1]) == "?") return nullptr;
  return args[1];
}
