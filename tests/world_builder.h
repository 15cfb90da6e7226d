// World files made in the tests, and the region files a dump of them must
// give, formatted here independently of the tool.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/test_platform.h"

// Header and `blocks` blocks of the map size; every other byte follows a
// pattern that runs through all 256 values.
Bytes MakeWorld(int16_t width, int16_t height, int blocks);
void SetDimensions(Bytes& world, int16_t width, int16_t height);

// A complete region file as the dump must write it.
std::string ExpectedHeaderRegion(const Bytes& world);
std::string ExpectedBlockRegion(const Bytes& world, int64_t start, int16_t width, int16_t height);
// All 15 region files of a world that holds them whole.
std::vector<std::string> ExpectedRegions(const Bytes& world);

std::string AsText(const Bytes& bytes);
Bytes ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const Bytes& bytes);
