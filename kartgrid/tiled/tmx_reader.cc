// TMX maps and TSX tilesets through expat, fed a buffer at a time: a
// layer's data goes to its decoder as expat hands it over, so no more of
// the file than one buffer is held.
#include <expat.h>

#include <array>
#include <cstring>

#include "common/run.h"
#include "kartgrid/tiled/tiled_reader.h"

namespace {

// What an open element means to its children. Each start tag is understood by its parent's kind,
// so an element that is not followed is kOther and what stands inside it is ignored, for instance
// a <properties> within a <layer>.
enum class Element : uint8_t {
  kOther,
  kMap,
  kMapProperties,
  kTileset,
  kGroup,
  kLayer,
  kData,
  kTilesetFile,  // the root of a .tsx
};

// How many open elements have their kind remembered. Deeper ones are still counted, so that start
// and end tags stay paired, but they and their children count as kOther.
constexpr size_t kMaxDepth = 256;

// The state expat hands back to each callback as its user data. The first `depth` entries of
// `stack` are the kinds of the elements now open, outermost first, as far as the array reaches.
struct TmxParse {
  TiledReading* reading = nullptr;
  XML_Parser parser = nullptr;
  bool tileset_file = false;  // a .tsx, not a map
  std::array<Element, kMaxDepth> stack{};
  size_t depth = 0;
  TiledLayer layer;      // the tile layer being read
  TextPlace data_place;  // where its <data> begins
  bool in_data = false, data_text = false;
  bool failed = false;
};

// The kind of the innermost open element. OnStart calls this before it pushes the new one, so the
// answer is the new element's parent; at the root there is none.
Element Parent(const TmxParse& parse) {
  if (parse.depth == 0) return Element::kOther;
  return parse.depth <= kMaxDepth ? parse.stack[parse.depth - 1] : Element::kOther;
}

// Expat counts lines from 1 but columns from 0, hence the one added.
TextPlace Here(const TmxParse& parse) {
  return {static_cast<int64_t>(XML_GetCurrentLineNumber(parse.parser)),
          static_cast<int64_t>(XML_GetCurrentColumnNumber(parse.parser)) + 1};
}

// Callbacks return nothing, so this is how one ends the parse: expat is stopped for good and
// XML_Parse then reports an error. `failed` tells Parse that the reason is already in the fault
// and is not expat's to give.
void Stop(TmxParse& parse) {
  parse.failed = true;
  XML_StopParser(parse.parser, XML_FALSE);
}

void Refuse(TmxParse& parse, std::string_view reason) {
  TiledFault& fault = parse.reading->fault;
  fault.place = Here(parse);
  fault.reason = {};
  Add(fault.reason, reason);
  Stop(parse);
}

// A refusal of the layer's data, naming the layer, at `place`.
void RefuseDataAt(TmxParse& parse, TextPlace place) {
  // The layer's name can be given at once, unlike in the JSON reader, because the attributes of
  // <layer> are read before anything inside it.
  TiledFault& fault = parse.reading->fault;
  fault.place = place;
  fault.layer = parse.layer.name;
  fault.reason = {};
  Add(fault.reason, parse.reading->decoder.problem);
  Stop(parse);
}

void RefuseData(TmxParse& parse) { RefuseDataAt(parse, Here(parse)); }

// Expat passes names and values in turn, ended by a null: name, value, name, value, null. The view
// returned points at expat's own string, which lasts for the callback only, so whatever is kept
// longer is copied with Add.
std::string_view Attribute(const XML_Char** attributes, std::string_view name) {
  for (size_t i = 0; attributes[i] != nullptr; i += 2) {
    if (name == attributes[i]) return attributes[i + 1];
  }
  // Empty, but with a place: it is copied, and memcpy takes no null.
  return "";
}

bool HasAttribute(const XML_Char** attributes, std::string_view name) {
  for (size_t i = 0; attributes[i] != nullptr; i += 2) {
    if (name == attributes[i]) return true;
  }
  return false;
}

// A whole number attribute; -1 when absent, -2 when it is no number.
int64_t Number(const XML_Char** attributes, std::string_view name) {
  // Asked first because Attribute gives an empty text both for an absent attribute and for an
  // empty one; here the first is -1 and the second -2.
  if (!HasAttribute(attributes, name)) return -1;
  const std::string_view text = Attribute(attributes, name);
  // Ten digits are enough for any 32-bit number and cannot overflow 64 bits: the largest result is
  // 9999999999. A sign, a space or a decimal point gives -2.
  if (text.empty() || text.size() > 10) return -2;
  int64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return -2;
    value = value * 10 + (c - '0');
  }
  return value;
}

bool NumberAttribute(TmxParse& parse, const XML_Char** attributes, std::string_view name,
                     int64_t& value) {
  // An absent attribute is not refused here: `value` becomes -1 and the caller decides whether
  // that matters. False means that the parse has been stopped, and the caller must return without
  // storing more.
  value = Number(attributes, name);
  if (value != -2) return true;
  ShortText reason;
  Add(reason, "its ");
  Add(reason, name);
  Add(reason, " is no whole number");
  Refuse(parse, reason.view());
  return false;
}

void StartMap(TmxParse& parse, const XML_Char** attributes) {
  TiledReading& reading = *parse.reading;
  reading.seen_map = true;
  reading.map_place = Here(parse);
  if (!NumberAttribute(parse, attributes, "width", reading.width) ||
      !NumberAttribute(parse, attributes, "height", reading.height)) {
    return;
  }
  Add(reading.orientation, Attribute(attributes, "orientation"));
  reading.infinite = Attribute(attributes, "infinite") == "1";
}

void StartProperty(TmxParse& parse, const XML_Char** attributes) {
  TiledReading& reading = *parse.reading;
  const std::string_view name = Attribute(attributes, "name");
  // Other properties are left alone whatever they hold. For one of these four the value must be
  // there and be a whole number; the field is written after both checks.
  int64_t* target = name == kWorldWidthProperty    ? &reading.world_width
                    : name == kWorldHeightProperty ? &reading.world_height
                    : name == kAreaXProperty       ? &reading.area_x
                    : name == kAreaYProperty       ? &reading.area_y
                                                   : nullptr;
  if (target == nullptr) return;
  int64_t value = 0;
  if (!NumberAttribute(parse, attributes, "value", value)) return;
  if (value < 0) {
    Refuse(parse, "kartgrid's property has no value");
    return;
  }
  *target = value;
}

void StartTileset(TmxParse& parse, const XML_Char** attributes) {
  TiledReading& reading = *parse.reading;
  // This serves both the root of a .tsx file and a <tileset> inside a map. A .tsx has no firstgid
  // of its own: the map's element gave it before the file was opened.
  if (parse.tileset_file) {
    int64_t tilecount = 0, columns = 0;
    if (!NumberAttribute(parse, attributes, "tilecount", tilecount) ||
        !NumberAttribute(parse, attributes, "columns", columns)) {
      return;
    }
    JudgeTileset(reading, Attribute(attributes, "name"), tilecount, columns);
    return;
  }
  // The first tileset is the one that is judged; later ones only raise the count.
  if (reading.tilesets++ > 0) return;
  reading.tileset_place = Here(parse);
  int64_t firstgid = 0;
  if (!NumberAttribute(parse, attributes, "firstgid", firstgid)) return;
  // A missing firstgid arrives as -1 and is refused here too. The bound keeps clear of the four
  // highest bits of a gid, which Tiled uses for flags, and makes the cast below lossless.
  if (firstgid < 1 || firstgid > 0x0FFFFFFF) {
    Refuse(parse, "the tileset's firstgid is not a gid");
    return;
  }
  reading.firstgid = static_cast<uint32_t>(firstgid);
  if (HasAttribute(attributes, "source")) {
    // The .tsx is parsed by a second expat parser while this callback runs. Its failure is already
    // described in the fault, so the outer parser is just stopped; Refuse would put the wrong
    // place and reason over it.
    if (!ReadExternalTileset(reading, Attribute(attributes, "source"))) Stop(parse);
    return;
  }
  int64_t tilecount = 0, columns = 0;
  if (!NumberAttribute(parse, attributes, "tilecount", tilecount) ||
      !NumberAttribute(parse, attributes, "columns", columns)) {
    return;
  }
  JudgeTileset(reading, Attribute(attributes, "name"), tilecount, columns);
}

void StartLayer(TmxParse& parse, const XML_Char** attributes) {
  TiledLayer& layer = parse.layer;
  layer.present = true;
  layer.name = {};
  Add(layer.name, Attribute(attributes, "name"));
  layer.place = Here(parse);
  if (!NumberAttribute(parse, attributes, "width", layer.width)) return;
  // The result can be ignored because nothing follows: a bad height has already stopped the
  // parser.
  NumberAttribute(parse, attributes, "height", layer.height);
}

void StartData(TmxParse& parse, const XML_Char** attributes) {
  const std::string_view encoding = Attribute(attributes, "encoding");
  const std::string_view compression = Attribute(attributes, "compression");
  LayerEncoding form = LayerEncoding::kCsv;
  // Tiled's pairs are matched as a whole, since compression goes with base64 alone: "csv" with
  // "zlib" is refused like an unknown encoding. With no encoding, `form` keeps kCsv, and the gids
  // come one at a time from StartTile instead of from text.
  if (encoding == "csv" && compression.empty()) {
    form = LayerEncoding::kCsv;
  } else if (encoding == "base64" && compression.empty()) {
    form = LayerEncoding::kBase64;
  } else if (encoding == "base64" && compression == "zlib") {
    form = LayerEncoding::kBase64Zlib;
  } else if (encoding == "base64" && compression == "gzip") {
    form = LayerEncoding::kBase64Gzip;
  } else if (encoding == "base64" && compression == "zstd") {
    form = LayerEncoding::kBase64Zstd;
  } else if (!encoding.empty()) {
    ShortText reason;
    Add(reason, "no layer encoding of Tiled's: \"");
    Add(reason, encoding);
    if (!compression.empty()) {
      Add(reason, "\" with \"");
      Add(reason, compression);
    }
    Add(reason, "\"");
    Refuse(parse, reason.view());
    return;
  }
  // No encoding: Tiled's XML form, a <tile> element for each tile.
  parse.data_text = !encoding.empty();
  // From here until the end tag OnText may pass text on. The place is saved now because wrong
  // decoded bytes cannot be traced to one character of the text, and are then blamed on the data's
  // beginning.
  parse.in_data = true;
  parse.data_place = Here(parse);
  const int64_t tiles = parse.layer.width >= 0 && parse.layer.height >= 0
                            ? parse.layer.width * parse.layer.height
                            : -1;
  if (!StartLayerGids(*parse.reading, form, tiles)) RefuseData(parse);
}

void StartTile(TmxParse& parse, const XML_Char** attributes) {
  // A <tile> without a gid gives -1 and is fed as 0, Tiled's gid for an empty cell, so it still
  // takes up its place in the layer.
  int64_t gid = Number(attributes, "gid");
  if (gid == -2) {
    // A flagged gid has ten digits and may pass 2^32 - 1 only when it is wrong.
    const std::string_view text = Attribute(attributes, "gid");
    // Number's -2 also covers texts longer than ten digits, so the digits are gone through again
    // here: "00000000005" comes out as 5. The limit is tested before each multiplication, which
    // keeps the sum far below what 64 bits hold.
    uint64_t value = 0;
    for (const char c : text) {
      if (c < '0' || c > '9' || value > 0xFFFFFFFFu) {
        Refuse(parse, "a tile's gid is no whole number");
        return;
      }
      value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    gid = static_cast<int64_t>(value);
  }
  if (!FeedGid(parse.reading->decoder, static_cast<uint64_t>(gid < 0 ? 0 : gid))) {
    RefuseData(parse);
  }
}

void XMLCALL OnStart(void* data, const XML_Char* name, const XML_Char** attributes) {
  TmxParse& parse = *static_cast<TmxParse*>(data);
  const std::string_view element = name;
  // Taken before the push at the end, while the stack still ends with the element around this one.
  // The chain below then matches pairs of parent and name, so the same name in another place has
  // no effect.
  const Element parent = Parent(parse);
  Element kind = Element::kOther;
  if (parse.depth == 0) {
    if (parse.tileset_file ? element != "tileset" : element != "map") {
      Refuse(parse, parse.tileset_file ? "no tileset: its root element is not <tileset>"
                                       : "no Tiled map: its root element is not <map>");
      return;
    }
    kind = parse.tileset_file ? Element::kTilesetFile : Element::kMap;
    if (parse.tileset_file) {
      StartTileset(parse, attributes);
    } else {
      StartMap(parse, attributes);
    }
  } else if (parent == Element::kMap && element == "properties") {
    kind = Element::kMapProperties;
  } else if (parent == Element::kMapProperties && element == "property") {
    // `kind` stays kOther, as nothing inside a property is wanted; its value is taken from the
    // attribute.
    StartProperty(parse, attributes);
  } else if (parent == Element::kMap && element == "tileset") {
    kind = Element::kTileset;
    StartTileset(parse, attributes);
  } else if ((parent == Element::kMap || parent == Element::kGroup) && element == "layer") {
    kind = Element::kLayer;
    StartLayer(parse, attributes);
  } else if ((parent == Element::kMap || parent == Element::kGroup) && element == "group") {
    kind = Element::kGroup;
  } else if ((parent == Element::kMap || parent == Element::kGroup) &&
             (element == "objectgroup" || element == "imagelayer")) {
    // Only counted: these layers hold no tiles, and their contents are ignored because their kind
    // stays kOther.
    ++parse.reading->other_layers;
  } else if (parent == Element::kLayer && element == "data") {
    kind = Element::kData;
    StartData(parse, attributes);
  } else if (parent == Element::kData && element == "chunk") {
    TiledFault& fault = parse.reading->fault;
    fault.layer = parse.layer.name;
    Refuse(parse, "an infinite map's chunk: kartgrid takes finite maps only");
  } else if (parent == Element::kData && element == "tile" && !parse.data_text) {
    // Reached only when <data> named no encoding. Beside csv or base64 text a <tile> element is
    // ignored, so the two forms cannot both feed the decoder.
    StartTile(parse, attributes);
  }
  // Pushed for unknown elements as well, since OnEnd pops once for each end tag. Past kMaxDepth
  // only the count grows.
  if (parse.depth < kMaxDepth) parse.stack[parse.depth] = kind;
  ++parse.depth;
}

void XMLCALL OnEnd(void* data, const XML_Char* name) {
  TmxParse& parse = *static_cast<TmxParse*>(data);
  (void)name;
  // Undoes OnStart's push: after the decrement `depth` is the index where this element's kind was
  // stored, if it was shallow enough to be stored.
  --parse.depth;
  const Element kind = parse.depth < kMaxDepth ? parse.stack[parse.depth] : Element::kOther;
  // Data ends before the layer around it does, so the decoder is finished first and KeepLayer then
  // finds the gids complete.
  if (kind == Element::kData) {
    parse.in_data = false;
    if (!FinishLayerData(parse.reading->decoder)) RefuseData(parse);
  } else if (kind == Element::kLayer) {
    if (!KeepLayer(*parse.reading, parse.layer)) Stop(parse);
    // Cleared so that the next <layer> does not inherit a name or size from this one.
    parse.layer = {};
  }
}

void XMLCALL OnText(void* data, const XML_Char* text, int size) {
  TmxParse& parse = *static_cast<TmxParse*>(data);
  // Expat also reports the white space between elements, and in the form with <tile> elements
  // there is white space inside <data> too; none of that is for the decoder.
  if (!parse.in_data || !parse.data_text) return;
  const std::string_view piece{text, static_cast<size_t>(size)};
  const LayerDecoder& decoder = parse.reading->decoder;
  if (FeedLayerText(parse.reading->decoder, piece)) return;
  // expat hands text over in pieces that depend on how the file was read:
  // the place is the wrong character's own, counted from the piece's
  // start, or where the data begins when its decoded bytes were wrong.
  if (decoder.problem_at < 0) {
    RefuseDataAt(parse, parse.data_place);
    return;
  }
  TextPlace place = Here(parse);
  for (const char c : piece.substr(0, static_cast<size_t>(decoder.problem_at))) {
    if (c == '\n') {
      ++place.line;
      place.column = 1;
    } else {
      ++place.column;
    }
  }
  RefuseDataAt(parse, place);
}

// The whole file through expat, a buffer at a time.
bool Parse(TiledReading& reading, FileHandle file, bool tileset_file) {
  // Everything the parse needs is local: parser, stack of kinds and buffer. That lets a map's
  // callback call this again for its .tsx, with two buffers in use meanwhile. It goes no deeper,
  // because a tileset file does not open another.
  TmxParse parse;
  parse.reading = &reading;
  parse.tileset_file = tileset_file;
  parse.parser = XML_ParserCreate("UTF-8");
  if (parse.parser == nullptr) {
    Add(reading.fault.reason, "expat could not start");
    return false;
  }
  // The callbacks get the address of `parse`, so it must stay where it is until the parser is
  // freed.
  XML_SetUserData(parse.parser, &parse);
  XML_SetElementHandler(parse.parser, OnStart, OnEnd);
  XML_SetCharacterDataHandler(parse.parser, OnText);
  std::array<char, 64 * 1024> buffer;
  bool ok = true;
  bool last = false;
  while (ok && !last) {
    // expat is handed whole buffers: where it notices what is wrong, and
    // how it splits the text, depend on its pieces, which thus do not
    // depend on what each read yields.
    size_t size = 0;
    while (size < buffer.size()) {
      size_t got = 0;
      const uint8_t error = g_platform.read_input(
          file, {reinterpret_cast<uint8_t*>(buffer.data()) + size, buffer.size() - size}, &got);
      if (error != 0) {
        reading.fault.read_failed = true;
        reading.fault.failure = g_platform.last_failure();
        ok = false;
        break;
      }
      if (got == 0) {
        // The end is known only from a read that yields nothing. A file of exactly 65536 bytes is
        // therefore parsed in two calls, one with the full buffer and a final one with 0 bytes,
        // which lets expat complain about elements left open.
        last = true;
        break;
      }
      size += got;
      // Looked at after each read, not once a buffer, so a slow input that yields little at a time
      // can still be interrupted soon.
      if (g_os_interrupt.load() || g_user_break.load()) {
        reading.fault.interrupted = true;
        ok = false;
        break;
      }
    }
    if (!ok) break;
    if (XML_Parse(parse.parser, buffer.data(), static_cast<int>(size), last ? 1 : 0) ==
        XML_STATUS_ERROR) {
      // Stop makes XML_Parse fail as well. Without this test a refusal from a callback would lose
      // its place and reason to expat's own message.
      if (!parse.failed) {
        // expat's own words for what is not XML.
        reading.fault.place = Here(parse);
        reading.fault.reason = {};
        Add(reading.fault.reason, "not well-formed XML: ");
        Add(reading.fault.reason, XML_ErrorString(XML_GetErrorCode(parse.parser)));
      }
      ok = false;
    }
  }
  // Reached on success, failure and interruption alike, since the loop is left by `break` and not
  // by a return.
  XML_ParserFree(parse.parser);
  return ok;
}

}  // namespace

bool ReadTmx(TiledReading& reading, FileHandle file) {
  // The file is read from where it stands and is not closed here. On false, `reading.fault` holds
  // the reason.
  if (!Parse(reading, file, false)) return false;
  if (!reading.seen_map) Add(reading.fault.reason, "no Tiled map in it");
  return reading.seen_map;
}

bool ReadExternalTileset(TiledReading& reading, std::string_view source) {
  // Relative to the map's folder, as Tiled names it.
  std::array<char, 4096> name{};
  // The folder is the map's name up to and including its last slash of either kind: "maps/a.tmx"
  // with source "b.tsx" gives "maps/b.tsx". A map name without a slash, or a source that starts
  // with '/', leaves the source as it stands.
  const std::string_view map = reading.map_name;
  const size_t slash = map.find_last_of("/\\");
  const std::string_view folder = slash == std::string_view::npos || source.starts_with('/')
                                      ? std::string_view{}
                                      : map.substr(0, slash + 1);
  TiledFault& fault = reading.fault;
  // An empty view may have no data at all, which memcpy may not be handed.
  if (!folder.empty()) Add(fault.file, folder);
  // Set before the checks and the opening, so that a failure from here on names the tileset's file
  // and not the map.
  Add(fault.file, source);
  if (folder.size() + source.size() >= name.size() || source.empty() ||
      source.find('\0') != std::string_view::npos) {
    Add(fault.reason, "the tileset's name is too long");
    return false;
  }
  // `name` was filled with zeros and the two parts together are shorter than it, so the copy ends
  // in a null, which open_regular needs in order to find the name's end.
  folder.copy(name.data(), folder.size());
  source.copy(name.data() + folder.size(), source.size());
  if (!source.ends_with(".tsx")) {
    Add(fault.reason, "an external tileset of kartgrid's is a .tsx file");
    return false;
  }
  FileHandle file = kNoFile;
  const uint8_t opened = g_platform.open_regular(name.data(), OpenMode::kReadOnly, &file);
  if (opened != 0) {
    fault.read_failed = true;
    fault.failure = g_platform.last_failure();
    return false;
  }
  const bool read = Parse(reading, file, true);
  // Closed before the result is looked at, so that a tileset that was refused does not leave its
  // file open.
  g_platform.close(file);
  if (!read) return false;
  // The tileset has been read, so a fault found later is in the map again and must not carry this
  // file's name.
  fault.file = {};
  return true;
}
