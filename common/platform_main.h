// What each tool's main asks of the platform file chosen at build time.
#pragma once

#include <span>

// Fills g_platform with the operating system's own entries and returns the
// command line as UTF-8 arguments, the program's name first.
std::span<const char* const> UsePlatform(int argc, char** argv);
