// Every check location of both tools, in one table. A fatal stop shows its
// site as "at 0000:XXXX"; add new sites at the end of a tool's range and never
// renumber, so a reported location means the same check in every build.
#pragma once

#include <cstdint>

enum class CheckSite : uint16_t {
  // kartex
  kOpenWorld = 0x0101,
  kCreateRegion = 0x0102,
  kHeaderLineStart = 0x0103,
  kHeaderByte = 0x0104,
  kHeaderByteField = 0x0105,
  kHeaderLineEnd = 0x0106,
  kBlockHeaderLineStart = 0x0107,
  kBlockHeaderByte = 0x0108,
  kBlockHeaderByteField = 0x0109,
  kBlockHeaderLineEnd = 0x010A,
  kMatrixByte = 0x010B,
  kMatrixByteField = 0x010C,
  kMatrixRowEnd = 0x010D,
  kEmptyLine = 0x010E,
  kCloseRegion = 0x010F,
  kCloseWorld = 0x0110,
};
