// The names of the layer encodings.
#include "kartgrid/tiled/tiled_map.h"

namespace {

// Ties each layer encoding to its one-word name and to the attribute pair a map carries, through a
// single table that is indexed by enumerator one way and searched by name the other.
struct EncodingNames {
  LayerEncoding encoding;
  std::string_view name, attribute, compression;
};

// The rows must stand in the enum's order, since NamesOf uses the enumerator's value as the index:
// kBase64Gzip is 3 and finds the fourth row.
constexpr EncodingNames kEncodings[] = {
    {LayerEncoding::kCsv, "csv", "csv", ""},
    {LayerEncoding::kBase64, "base64", "base64", ""},
    {LayerEncoding::kBase64Zlib, "base64-zlib", "base64", "zlib"},
    {LayerEncoding::kBase64Gzip, "base64-gzip", "base64", "gzip"},
    {LayerEncoding::kBase64Zstd, "base64-zstd", "base64", "zstd"},
};

const EncodingNames& NamesOf(LayerEncoding encoding) {
  return kEncodings[static_cast<size_t>(encoding)];
}

}  // namespace

std::string_view EncodingName(LayerEncoding encoding) { return NamesOf(encoding).name; }
std::string_view EncodingAttribute(LayerEncoding encoding) { return NamesOf(encoding).attribute; }
std::string_view CompressionAttribute(LayerEncoding encoding) {
  return NamesOf(encoding).compression;
}

// On false, the caller's encoding is left as it was.
bool EncodingOfName(std::string_view name, LayerEncoding& encoding) {
  for (const EncodingNames& names : kEncodings) {
    if (names.name != name) continue;
    encoding = names.encoding;
    return true;
  }
  return false;
}
