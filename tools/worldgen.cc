// weltwerk-worldgen: writes a world file of the given map size, for the
// examples of the manual pages, the demo and the benchmark. Its bytes are
// made here, from a fixed seed, so every run gives the same file: noise, or
// with --map, map-like blocks (areas of a few values, 2 % noise).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

namespace {

constexpr char kUsage[] = "usage: weltwerk-worldgen [--map] WIDTH HEIGHT BLOCKS FILE\n";

constexpr char kHelp[] =
    "Usage: weltwerk-worldgen [--map] WIDTH HEIGHT BLOCKS FILE\n"
    "Write a sample world file for the weltwerk tools to FILE, replacing what it\n"
    "held: a map WIDTH points wide and HEIGHT high (each 0 to 32767), with BLOCKS\n"
    "blocks (14 make a whole world; fewer, one that ends early). The bytes come\n"
    "from a fixed seed, so the same arguments always give the same file; the\n"
    "data bytes of block 2 lie below 0x40, so anchor marks stand out.\n"
    "\n"
    "      --map   data bytes that look like a map: areas of a few values with\n"
    "              2 % noise, as kartgrid's pictures show them best (the old\n"
    "              form, the word map after FILE, is taken too)\n"
    "  -h, --help  show this help and exit\n"
    "\n"
    "Exit status: 0 written; 1 FILE could not be written; 2 a usage error.\n";

void Usage() {
  std::fputs(kUsage, stderr);
  std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  bool map_like = false;
  std::vector<const char*> operands;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kHelp, stdout);
      return std::fflush(stdout) == 0 ? 0 : 1;
    }
    if (arg == "--map") {
      map_like = true;
    } else if (arg.starts_with("-") && arg.size() > 1) {
      Usage();
    } else {
      operands.push_back(argv[i]);
    }
  }
  if (operands.size() == 5 && std::strcmp(operands[4], "map") == 0) {
    map_like = true;
    operands.pop_back();
  }
  if (operands.size() != 4) Usage();
  const long width = std::strtol(operands[0], nullptr, 10);
  const long height = std::strtol(operands[1], nullptr, 10);
  const long blocks = std::strtol(operands[2], nullptr, 10);
  const char* const file = operands[3];
  if (width < 0 || width > 32767 || height < 0 || height > 32767 || blocks < 0) Usage();
  std::FILE* out = std::fopen(file, "wb");
  if (out == nullptr) {
    std::perror(file);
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
          // Block 2's noise stays below 0x40 too, as the rest of it does.
          if (next() % 50 == 0) value = static_cast<uint8_t>(k == 2 ? next() & 0x3F : next());
          block[16 + static_cast<size_t>(y * width + x)] = value;
        }
      }
    }
    std::fwrite(block.data(), 1, block.size(), out);
  }
  if (std::fclose(out) != 0) {
    std::perror(file);
    return 1;
  }
  return 0;
}
