// Test worlds and the dumps expected of them.
#include "tests/world_builder.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace {

// Sixteen bytes from offset must lie inside the world. The mask keeps the offset to six digits, so
// 1000930 hex prints as 000930. Bytes below 32 become spaces in the text column, and higher ones
// pass through raw.
std::string DumpLine(const Bytes& world, int64_t offset) {
  char field[8];
  std::snprintf(field, sizeof field, "%06X", static_cast<unsigned>(offset & 0xFFFFFF));
  std::string line = std::string(field) + " : ";
  std::string text;
  for (int64_t i = offset; i < offset + 16; ++i) {
    const uint8_t byte = world.at(static_cast<size_t>(i));
    std::snprintf(field, sizeof field, "%02X ", byte);
    line += field;
    text += static_cast<char>(byte < 32 ? ' ' : byte);
  }
  return line + " | " + text + "\r\n";
}

}  // namespace

Bytes MakeWorld(int16_t width, int16_t height, int blocks) {
  // Testing each side keeps two negative sides from multiplying into a positive count. For 5 x 3
  // and two blocks the size is 2352 + 2 * 31 = 2414.
  const int64_t cells = width > 0 && height > 0 ? int64_t{width} * height : 0;
  Bytes world(static_cast<size_t>(2352 + blocks * (16 + cells)));
  // Since 37 is odd, 256 steps pass through every byte value once before the pattern repeats: 11,
  // 48, 85 and so on.
  for (size_t i = 0; i < world.size(); ++i) world[i] = static_cast<uint8_t>(i * 37 + 11);
  // This must follow the fill, which also covers the four dimension bytes.
  SetDimensions(world, width, height);
  return world;
}

// Low byte first: 300 is stored as 2C 01, and -1 as FF FF. The world keeps its length, so its
// blocks need not match the new dimensions.
void SetDimensions(Bytes& world, int16_t width, int16_t height) {
  world.at(2348) = static_cast<uint8_t>(width & 0xFF);
  world.at(2349) = static_cast<uint8_t>((width >> 8) & 0xFF);
  world.at(2350) = static_cast<uint8_t>(height & 0xFF);
  world.at(2351) = static_cast<uint8_t>((height >> 8) & 0xFF);
}

std::string ExpectedHeaderRegion(const Bytes& world) {
  std::string region;
  for (int64_t offset = 0; offset < 2352; offset += 16) region += DumpLine(world, offset);
  // The 147 full lines end at 2352, which is 930 hex, and the region stops after that bare offset.
  return region + "000930 : ";
}

std::string ExpectedBlockRegion(const Bytes& world, int64_t start, int16_t width, int16_t height) {
  std::string region = DumpLine(world, start);
  // The cells follow the 16 bytes already dumped, and next runs on across rows without gaps.
  size_t next = static_cast<size_t>(start + 16);
  for (int row = 0; row < height; ++row) {
    for (int column = 0; column < width; ++column) {
      char field[4];
      std::snprintf(field, sizeof field, "%02X ", world.at(next++));
      region += field;
    }
    region += "\r\n";
  }
  return region + "\r\n";
}

std::vector<std::string> ExpectedRegions(const Bytes& world) {
  // The cast restores the sign: FF FF is joined as 65535 and becomes -1.
  const auto width = static_cast<int16_t>(world.at(2348) | world.at(2349) << 8);
  const auto height = static_cast<int16_t>(world.at(2350) | world.at(2351) << 8);
  const int64_t step = 16 + (width > 0 && height > 0 ? int64_t{width} * height : 0);
  std::vector<std::string> regions{ExpectedHeaderRegion(world)};
  for (int k = 1; k <= 14; ++k) {
    regions.push_back(ExpectedBlockRegion(world, 2352 + (k - 1) * step, width, height));
  }
  return regions;
}

std::string AsText(const Bytes& bytes) { return {bytes.begin(), bytes.end()}; }

Bytes ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFileBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  // One check after the write also catches a failed open, because the stream stays in its failed
  // state.
  if (!out) throw std::runtime_error("cannot write " + path);
}
