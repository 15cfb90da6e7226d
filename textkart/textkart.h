// textkart: writes the edits made in the region files back into the world
// file they were dumped from.
#pragma once

#include <span>

// The whole run of the tool, from the command line to its exit; args as main
// has them, the program name first.
[[noreturn]] void RunTextkart(std::span<const char* const> args);
