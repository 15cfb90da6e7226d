// weltwerk-worldgen: writes a world file of the given map size, for the
// examples of the manual pages, the demo and the benchmark. Its bytes are
// made here, from a fixed seed, so every run gives the same file: noise, or
// with "map" after the name, map-like blocks (areas of a few values, 2 %
// noise).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr char kUsage[] = "usage: weltwerk-worldgen WIDTH HEIGHT BLOCKS FILE [map]\n";

void Usage() {
  std::fputs(kUsage, stderr);
  std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::fputs(kUsage, stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  if (argc != 5 && !(argc == 6 && std::strcmp(argv[5], "map") == 0)) Usage();
  const bool map_like = argc == 6;
  const long width = std::strtol(argv[1], nullptr, 10);
  const long height = std::strtol(argv[2], nullptr, 10);
  const long blocks = std::strtol(argv[3], nullptr, 10);
  if (width < 0 || width > 32767 || height < 0 || height > 32767 || blocks < 0) Usage();
  std::FILE* out = std::fopen(argv[4], "wb");
  if (out == nullptr) {
    std::perror(argv[4]);
    return 1;
  }

  uint32_t seed = 0x57454C54;
  const auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return static_cast<uint8_t>(seed >> 16);
  };

  // A header with some readable text, control bytes and high bytes, ending
  // with the width and height.
  std::vector<uint8_t> header(2352);
  for (size_t i = 0; i < header.size(); ++i) header[i] = next();
  const char title[] = "Welt: Beispielkarte\r\n\tNordmark";
  std::memcpy(header.data(), title, sizeof title - 1);
  header[2348] = static_cast<uint8_t>(width & 0xFF);
  header[2349] = static_cast<uint8_t>(width >> 8);
  header[2350] = static_cast<uint8_t>(height & 0xFF);
  header[2351] = static_cast<uint8_t>(height >> 8);
  std::fwrite(header.data(), 1, header.size(), out);

  std::vector<uint8_t> block(16 + static_cast<size_t>(width * height));
  for (long k = 1; k <= blocks; ++k) {
    char name[17];
    std::snprintf(name, sizeof name, "Block %02u ~~~~~~~", static_cast<unsigned>(k) % 100u);
    std::memcpy(block.data(), name, 16);
    for (size_t i = 16; i < block.size(); ++i) {
      block[i] = static_cast<uint8_t>(k == 2 ? next() & 0x3F : next());
    }
    if (map_like) {
      // Areas of a few values: cells of 53 x 37 points, each with one of
      // six values, their borders shifted row by row; 2 % of points noise.
      constexpr uint8_t kValues[6] = {0x03, 0x11, 0x12, 0x20, 0x2A, 0x31};
      for (long y = 0; y < height; ++y) {
        const long shift = (y * 7 / 16) % 53;
        for (long x = 0; x < width; ++x) {
          const auto cell = static_cast<uint32_t>(((x + shift) / 53) * 7919 + (y / 37) * 104729);
          uint8_t value = kValues[(cell * 2654435761u >> 16) % 6];
          if (next() % 50 == 0) value = next();
          block[16 + static_cast<size_t>(y * width + x)] = value;
        }
      }
    }
    std::fwrite(block.data(), 1, block.size(), out);
  }
  if (std::fclose(out) != 0) {
    std::perror(argv[4]);
    return 1;
  }
  return 0;
}
