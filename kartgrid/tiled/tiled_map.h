// What kartgrid's Tiled maps share between writing and reading: the one
// tileset of 256 tiles whose tile id is the byte value, the layers' names,
// the map properties that record where the map lies in the world, and the
// layer encodings Tiled knows.
#pragma once

#include <cstdint>
#include <string_view>

enum class TiledForm : uint8_t { kTmx, kTmj };

enum class LayerEncoding : uint8_t { kCsv, kBase64, kBase64Zlib, kBase64Gzip, kBase64Zstd };

inline constexpr std::string_view kTilesetName = "kartgrid bytes";
inline constexpr int kTileCount = 256;
inline constexpr int kTilesetColumns = 16;
inline constexpr int kDefaultTileSize = 16;
inline constexpr int kMinTileSize = 1;
inline constexpr int kMaxTileSize = 64;
// The gid of byte 0; a tile id is its byte.
inline constexpr uint32_t kFirstGid = 1;

// Tiled's flip and rotation flags, in the gid's top bits.
inline constexpr uint32_t kGidFlags = 0xF0000000u;

// The map properties: the world's size and the area's origin (its size is
// the map's).
inline constexpr std::string_view kWorldWidthProperty = "kartgrid world width";
inline constexpr std::string_view kWorldHeightProperty = "kartgrid world height";
inline constexpr std::string_view kAreaXProperty = "kartgrid area x";
inline constexpr std::string_view kAreaYProperty = "kartgrid area y";

// "block N": a tile layer written into block N.
inline constexpr std::string_view kLayerPrefix = "block ";

// --encoding's words, which are also the names in messages.
std::string_view EncodingName(LayerEncoding encoding);
bool EncodingOfName(std::string_view name, LayerEncoding& encoding);
// The TMX `encoding` and `compression` attributes (JSON's keys) of each.
std::string_view EncodingAttribute(LayerEncoding encoding);
std::string_view CompressionAttribute(LayerEncoding encoding);
