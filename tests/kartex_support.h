// What the kartex tests look at: the region files a run left behind.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kartex/dump.h"
#include "tests/test_platform.h"
#include "tests/world_builder.h"

inline std::string Region(TestPlatform& platform, size_t index) {
  const auto found = platform.files.find(RegionFileName(static_cast<int>(index)).data());
  return found == platform.files.end() ? "<none>" : AsText(found->second);
}

inline void ExpectRegions(TestPlatform& platform, const std::vector<std::string>& expected) {
  for (size_t index = 0; index < kRegionCount; ++index) {
    SCOPED_TRACE(index);
    EXPECT_EQ(Region(platform, index), expected[index]);
  }
}
