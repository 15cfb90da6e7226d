// Every check location of both tools, in one table. A fatal stop shows its
// site as "at 0000:XXXX"; add new sites at the end of a tool's range and never
// renumber, so a reported location means the same check in every build.
#pragma once

#include <cstdint>

enum class CheckSite : uint16_t {
  // kartex
  kOpenWorldToDump = 0x0101,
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
  kCloseDumpedWorld = 0x0110,
  // anker: the anchor list
  kOpenAnchorList = 0x0201,
  kAnchorCount = 0x0202,
  kAnchorCountLine = 0x0203,
  kAnchorColumn = 0x0204,
  kAnchorFitsTable = 0x0205,
  kAnchorRow = 0x0206,
  kAnchorLine = 0x0207,
  // anker: the marking
  // 0x0208 is not used: the argument count needs no narrowing.
  kOpenWorldToMark = 0x0209,
  kWorldSize = 0x020A,
  kWidthLowByte = 0x020B,
  kWidthHighByte = 0x020C,
  kHeightLowByte = 0x020D,
  kHeightHighByte = 0x020E,
  kEntryToMarkInTable = 0x020F,
  kAnchorBeforeFile = 0x0210,
  kAnchorColumnOnMap = 0x0211,
  kAnchorRowOnMap = 0x0212,
  kReadAnchorByte = 0x0213,
  kMarkedByteFits = 0x0214,
  kWriteMarkedByte = 0x0215,
  kCloseMarkedWorld = 0x0216,
};
