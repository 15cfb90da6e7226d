// What the kartex tests look at: the region files a run left behind.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kartex/dump.h"
#include "tests/test_platform.h"
#include "tests/world_builder.h"

inline std::string Region(TestPlatform& platform, int index) {
  const auto found = platform.files.find(RegionFileName(index).data());
  return found == platform.files.end() ? "<none>" : AsText(found->second);
}

inline void ExpectRegions(TestPlatform& platform, const std::vector<std::string>& expected) {
  for (int index = 0; index < kRegionCount; ++index) {
    SCOPED_TRACE(RegionFileName(index).data());
    EXPECT_EQ(Region(platform, index), expected[static_cast<size_t>(index)]);
  }
}
