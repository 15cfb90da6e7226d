// Tiled's JSON maps, read once as a stream: any order of keys, unknown keys
// and values skipped whatever they hold, a layer's data (an array of gids,
// or a base64 string) handed to its decoder as it is read. Tiled writes the
// keys in alphabetical order, so a layer's name and size come after its
// data, and the map's tilesets after its layers: what the data means is
// judged once the map has ended.
#include <string_view>

#include "kartgrid/tiled/tiled_reader.h"

namespace {

// Objects and arrays nested deeper than this are refused, so that the
// reader's own depth is bounded.
constexpr int kMaxNesting = 64;

// State shared by the functions below: the result being filled in and one cursor, which moves
// forward through Peek and Take and never goes back. A false from one of them means the parse is
// over; callers pass it on at once and add no reason of their own, so the first fault found is the
// one reported.
struct TmjParse {
  TiledReading* reading = nullptr;
  TextCursor cursor;
};

// Blames the spot the cursor has reached, which suits a fault seen on the byte just looked at. The
// old reason is cleared first because Add appends. It returns false so that a caller can fail and
// return in one statement.
bool Fail(TmjParse& parse, std::string_view reason) {
  TiledFault& fault = parse.reading->fault;
  fault.place = PlaceOf(parse.cursor);
  fault.reason = {};
  Add(fault.reason, reason);
  return false;
}

// For a fault found after the cursor has moved on, such as a number judged once it has been read:
// the caller saves PlaceOf before reading and hands it in here.
bool FailAt(TmjParse& parse, TextPlace place, std::string_view reason) {
  TiledFault& fault = parse.reading->fault;
  fault.place = place;
  fault.reason = {};
  Add(fault.reason, reason);
  return false;
}

// The end of the file, or a failed read, where more JSON should be.
bool FailEnd(TmjParse& parse) {
  // Peek and Take give a negative number at the file's end and after a failed read alike. The
  // input's error tells the two apart, so that a read failure is not reported as JSON that ends
  // early.
  if (parse.cursor.input.error != 0) {
    parse.reading->fault.read_failed = true;
    parse.reading->fault.failure = parse.cursor.input.failure;
    return false;
  }
  return Fail(parse, "the JSON ends early");
}

void SkipSpace(TextCursor& cursor) {
  for (int c = Peek(cursor); c == ' ' || c == '\n' || c == '\r' || c == '\t'; c = Peek(cursor)) {
    Take(cursor);
  }
}

// Takes the next byte after any white space if it is `c`. A byte that does not match stays unread,
// so the fault's place is taken before the cursor passes it.
bool Expect(TmjParse& parse, char c) {
  SkipSpace(parse.cursor);
  const int next = Peek(parse.cursor);
  if (next == c) {
    Take(parse.cursor);
    return true;
  }
  if (next < 0) return FailEnd(parse);
  ShortText reason;
  Add(reason, "expected '");
  Add(reason, {&c, 1});
  Add(reason, "' where ");
  AddStrayByte(reason, next);
  Add(reason, " is");
  return Fail(parse, reason.view());
}

// A string's characters, escapes decoded, to `sink` a piece at a time.
template <typename Sink>
bool ReadString(TmjParse& parse, Sink&& sink) {
  // The sink is called one or more times: 3000 plain characters arrive as pieces of 1021, 1021 and
  // 958 bytes, and an empty string as one empty piece. A piece lies in a local buffer that is
  // reused, so a sink must copy what it wants to keep. A false from the sink ends the read in
  // mid-string.
  TextCursor& cursor = parse.cursor;
  if (!Expect(parse, '"')) return false;
  std::array<char, 1024> piece;
  size_t size = 0;
  for (;;) {
    if (size + 4 > piece.size()) {
      if (!sink(std::string_view{piece.data(), size})) return false;
      size = 0;
    }
    int c = Take(cursor);
    if (c < 0) return FailEnd(parse);
    if (c == '"') break;
    // A raw newline or tab is refused, as JSON wants them escaped. Bytes of 128 and up, which make
    // up UTF-8's longer characters, are copied as they are.
    if (c < 0x20) return Fail(parse, "a control character inside a string");
    if (c != '\\') {
      piece[size++] = static_cast<char>(c);
      continue;
    }
    c = Take(cursor);
    switch (c) {
      case '"':
      case '\\':
      case '/':
        piece[size++] = static_cast<char>(c);
        continue;
      case 'b':
        piece[size++] = '\b';
        continue;
      case 'f':
        piece[size++] = '\f';
        continue;
      case 'n':
        piece[size++] = '\n';
        continue;
      case 'r':
        piece[size++] = '\r';
        continue;
      case 't':
        piece[size++] = '\t';
        continue;
      case 'u': {
        uint32_t code = 0;
        for (int i = 0; i < 4; ++i) {
          const int digit = HexValue(Take(cursor));
          if (digit < 0) return Fail(parse, "a \\u escape without four hex digits");
          code = code << 4 | static_cast<uint32_t>(digit);
        }
        // Names are compared as UTF-8; a lone surrogate stays as it came.
        if (code < 0x80) {
          piece[size++] = static_cast<char>(code);
        } else if (code < 0x800) {
          piece[size++] = static_cast<char>(0xC0 | code >> 6);
          piece[size++] = static_cast<char>(0x80 | (code & 0x3F));
        } else {
          piece[size++] = static_cast<char>(0xE0 | code >> 12);
          piece[size++] = static_cast<char>(0x80 | (code >> 6 & 0x3F));
          piece[size++] = static_cast<char>(0x80 | (code & 0x3F));
        }
        continue;
      }
      default:
        return c < 0 ? FailEnd(parse) : Fail(parse, "an escape JSON does not have");
    }
  }
  return sink(std::string_view{piece.data(), size});
}

// A short string, cut at what ShortText holds (names are compared whole:
// one that long is none of ours).
bool ReadShortString(TmjParse& parse, ShortText& text) {
  // Cleared first, so a key that occurs twice replaces its earlier text instead of adding to it.
  // The sink returns true whatever Add could hold, so the cursor ends past the closing quote even
  // when the text was cut.
  text = {};
  return ReadString(parse, [&](std::string_view piece) {
    Add(text, piece);
    return true;
  });
}

bool ReadBoolean(TmjParse& parse, bool& value) {
  SkipSpace(parse.cursor);
  // The first letter picks the word to compare with; a byte that begins neither word fails on the
  // first letter of "false".
  const std::string_view word = Peek(parse.cursor) == 't' ? "true" : "false";
  for (const char c : word) {
    if (Peek(parse.cursor) != c) return Fail(parse, "expected true or false");
    Take(parse.cursor);
  }
  value = word == "true";
  return true;
}

// A JSON number; `whole` when it is an integer that fits 64 bits.
bool ReadNumber(TmjParse& parse, int64_t& value, bool& whole) {
  TextCursor& cursor = parse.cursor;
  SkipSpace(cursor);
  bool negative = false;
  if (Peek(cursor) == '-') {
    negative = true;
    Take(cursor);
  }
  int c = Peek(cursor);
  if (c < '0' || c > '9') return c < 0 ? FailEnd(parse) : Fail(parse, "expected a value");
  uint64_t magnitude = 0;
  whole = true;
  for (; c >= '0' && c <= '9'; c = Peek(cursor)) {
    if (magnitude > (uint64_t{1} << 62)) whole = false;
    magnitude = magnitude * 10 + static_cast<uint64_t>(c - '0');
    Take(cursor);
  }
  // A fraction or exponent is read to its end so that the cursor stands after the number, but it
  // does not change the value: 2.5 gives 2 and 1e3 gives 1, each with `whole` false. Callers must
  // therefore look at `whole` before they use the value.
  if (c == '.') {
    whole = false;
    Take(cursor);
    while (Peek(cursor) >= '0' && Peek(cursor) <= '9') Take(cursor);
  }
  c = Peek(cursor);
  if (c == 'e' || c == 'E') {
    whole = false;
    Take(cursor);
    if (Peek(cursor) == '+' || Peek(cursor) == '-') Take(cursor);
    while (Peek(cursor) >= '0' && Peek(cursor) <= '9') Take(cursor);
  }
  const auto signed_value = static_cast<int64_t>(magnitude);
  value = negative ? -signed_value : signed_value;
  return true;
}

bool ReadInteger(TmjParse& parse, int64_t& value) {
  // Saved before the number is read, so that a refused value is blamed where it begins. A success
  // leaves 0 or more in `value`, which lets callers start a variable at -1 to mean that its key
  // was not there.
  const TextPlace place = PlaceOf(parse.cursor);
  bool whole = false;
  if (!ReadNumber(parse, value, whole)) return false;
  if (!whole || value < 0) return FailAt(parse, place, "expected a whole number of 0 or more");
  return true;
}

bool SkipValue(TmjParse& parse, int depth);

// "{" KEY ":" VALUE ... "}", each key handed to `member`, which reads its
// value.
template <typename Member>
bool ReadObject(TmjParse& parse, int depth, Member&& member) {
  // `depth` is that of this object itself: the map is 1, its layers array 2, a layer in it 3, and
  // a layer inside one group 5. Depth 64 is still read and 65 refused, before the recursion goes
  // further.
  if (depth > kMaxNesting) return Fail(parse, "nested deeper than a Tiled map is");
  if (!Expect(parse, '{')) return false;
  SkipSpace(parse.cursor);
  if (Peek(parse.cursor) == '}') {
    Take(parse.cursor);
    return true;
  }
  for (;;) {
    ShortText key;
    if (!ReadShortString(parse, key) || !Expect(parse, ':')) return false;
    // The key's view points into `key` and lasts for this call alone. After a true from `member`
    // the next byte past white space has to be ',' or '}', so the member must have read its value
    // to the end, even one it does not want.
    if (!member(key.view())) return false;
    SkipSpace(parse.cursor);
    const int c = Take(parse.cursor);
    if (c == '}') return true;
    if (c != ',') {
      return c < 0 ? FailEnd(parse) : Fail(parse, "expected ',' or '}' after a value");
    }
  }
}

// "[" VALUE, ... "]", each value read by `element`.
template <typename Element>
bool ReadArray(TmjParse& parse, int depth, Element&& element) {
  if (depth > kMaxNesting) return Fail(parse, "nested deeper than a Tiled map is");
  if (!Expect(parse, '[')) return false;
  SkipSpace(parse.cursor);
  if (Peek(parse.cursor) == ']') {
    Take(parse.cursor);
    return true;
  }
  for (;;) {
    // Not called for an empty array. After a comma it is called without a look at what follows, so
    // in "[1,]" the element reader meets the ']' and refuses it.
    if (!element()) return false;
    SkipSpace(parse.cursor);
    const int c = Take(parse.cursor);
    if (c == ']') return true;
    if (c != ',') {
      return c < 0 ? FailEnd(parse) : Fail(parse, "expected ',' or ']' after a value");
    }
  }
}

// `depth` is that of the container the value stands in, so an object or array found here is one
// deeper. Skipped values go through the same readers as wanted ones: their syntax and nesting are
// checked and their contents dropped.
bool SkipValue(TmjParse& parse, int depth) {
  SkipSpace(parse.cursor);
  switch (Peek(parse.cursor)) {
    case '{':
      return ReadObject(parse, depth + 1,
                        [&](std::string_view) { return SkipValue(parse, depth + 1); });
    case '[':
      return ReadArray(parse, depth + 1, [&] { return SkipValue(parse, depth + 1); });
    case '"':
      return ReadString(parse, [](std::string_view) { return true; });
    case 't':
    case 'f': {
      bool value = false;
      return ReadBoolean(parse, value);
    }
    case 'n':
      for (const char c : std::string_view{"null"}) {
        if (Peek(parse.cursor) != c) return Fail(parse, "expected a value");
        Take(parse.cursor);
      }
      return true;
    case -1:
      return FailEnd(parse);
    default: {
      int64_t value = 0;
      bool whole = false;
      return ReadNumber(parse, value, whole);
    }
  }
}

// One tile layer's data: an array of gids, or base64 text.
struct LayerKeys {
  // What one object of a layers array has told so far. It is judged when the object closes,
  // because type, name and encoding may each come after the data they describe.
  TiledLayer layer;
  ShortText type, encoding, compression;
  bool has_data = false, data_text = false, has_encoding = false, has_chunks = false;
  // The data was refused here: said once the layer's name is known, which
  // in Tiled's order of keys comes after its data.
  bool refused = false;
  TextPlace refused_at;
  std::string_view problem;
};

// The rest of the data is read past, for the layer's name.
bool RefuseData(TmjParse& parse, LayerKeys& keys) {
  // Only the first refusal is kept, with its place. The true returned means that the parse goes
  // on, not that the data was good; ReadLayer looks at `refused` once the object has closed.
  if (!keys.refused) {
    keys.refused = true;
    keys.refused_at = PlaceOf(parse.cursor);
    keys.problem = parse.reading->decoder.problem;
  }
  return true;
}

// The value's first byte decides between base64 text and an array of gids, not the "encoding" key,
// which in alphabetical order follows "data". ReadLayer compares the two afterwards.
bool ReadGids(TmjParse& parse, LayerKeys& keys, int depth) {
  TiledReading& reading = *parse.reading;
  keys.has_data = true;
  SkipSpace(parse.cursor);
  if (Peek(parse.cursor) == '"') {
    keys.data_text = true;
    // "compression" sorts before "data", so in Tiled's order it is known here and can choose the
    // decoder. If the key has not been seen the text is empty and the data is decoded as plain
    // base64.
    const std::string_view compression = keys.compression.view();
    LayerEncoding encoding = LayerEncoding::kBase64;
    if (compression == "zlib") encoding = LayerEncoding::kBase64Zlib;
    if (compression == "gzip") encoding = LayerEncoding::kBase64Gzip;
    if (compression == "zstd") encoding = LayerEncoding::kBase64Zstd;
    if (!compression.empty() && encoding == LayerEncoding::kBase64) {
      return Fail(parse, "no compression of Tiled's");
    }
    if (!StartLayerGids(reading, encoding, -1)) return RefuseData(parse, keys);
    if (!ReadString(parse, [&](std::string_view text) {
          // The order of the tests matters: once refused, pieces are dropped and the decoder is
          // not fed again, while the string is still read to its closing quote so that the keys
          // after it can be reached.
          return keys.refused || FeedLayerText(reading.decoder, text) || RefuseData(parse, keys);
        })) {
      return false;
    }
  } else {
    if (!StartLayerGids(reading, LayerEncoding::kCsv, -1)) return RefuseData(parse, keys);
    TextCursor& cursor = parse.cursor;
    if (!ReadArray(parse, depth + 1, [&] {
          SkipSpace(cursor);
          // The gids by the hundred thousand: read here, not as any number.
          int c = Peek(cursor);
          if (c < '0' || c > '9') {
            return c < 0 ? FailEnd(parse) : Fail(parse, "a gid is a whole number of 0 or more");
          }
          // The limit is tested after each digit, so the number is at most 4294967295 before the
          // next multiplication and cannot overflow 64 bits. All 32 bits are allowed because Tiled
          // keeps its flip flags in the highest ones: tile 1 flipped horizontally is 2147483649.
          uint64_t gid = 0;
          for (; c >= '0' && c <= '9'; c = Peek(cursor)) {
            gid = gid * 10 + static_cast<uint64_t>(c - '0');
            if (gid > 0xFFFFFFFFu) return Fail(parse, "a gid past 4294967295");
            Take(cursor);
          }
          if (c == '.' || c == 'e' || c == 'E') return Fail(parse, "a gid is a whole number");
          return keys.refused || FeedGid(reading.decoder, gid) || RefuseData(parse, keys);
        })) {
      return false;
    }
  }
  // Reached when the string or array has closed. FinishLayerData gets to judge the data as a
  // whole, unless an earlier piece was already refused.
  return keys.refused || FinishLayerData(reading.decoder) || RefuseData(parse, keys);
}

// Declared ahead because a group is a layer with a "layers" array of its own: ReadLayer and
// ReadLayers call each other.
bool ReadLayers(TmjParse& parse, int depth);

bool ReadLayer(TmjParse& parse, int depth) {
  TiledReading& reading = *parse.reading;
  LayerKeys keys;
  keys.layer.place = PlaceOf(parse.cursor);
  const bool read = ReadObject(parse, depth, [&](std::string_view key) {
    if (key == "type") return ReadShortString(parse, keys.type);
    if (key == "name") return ReadShortString(parse, keys.layer.name);
    if (key == "width") return ReadInteger(parse, keys.layer.width);
    if (key == "height") return ReadInteger(parse, keys.layer.height);
    if (key == "encoding") {
      keys.has_encoding = true;
      return ReadShortString(parse, keys.encoding);
    }
    if (key == "compression") {
      // The data has been decoded by now, so a compression named late is accepted only if it
      // changes nothing: the same as already known, or empty beside an array. Base64 read as
      // uncompressed and then said to be "zlib" is refused.
      if (keys.has_data) {
        ShortText compression;
        const TextPlace place = PlaceOf(parse.cursor);
        if (!ReadShortString(parse, compression)) return false;
        if (compression.size == 0 && !keys.data_text) return true;
        if (compression.view() == keys.compression.view()) return true;
        return FailAt(parse, place, "the layer names its compression after its data");
      }
      return ReadShortString(parse, keys.compression);
    }
    if (key == "data") return ReadGids(parse, keys, depth);
    if (key == "chunks") {
      // Only noted here, since the layer's type and name may still be to come; the refusal below
      // can then name the layer.
      keys.has_chunks = true;
      return SkipValue(parse, depth);
    }
    if (key == "layers") return ReadLayers(parse, depth + 1);
    return SkipValue(parse, depth);
  });
  if (!read) return false;
  // Judged before the type, so refused data is reported whatever kind of layer held it, and with
  // the layer's name, which is known by now.
  if (keys.refused) {
    reading.fault.layer = keys.layer.name;
    return FailAt(parse, keys.refused_at, keys.problem);
  }
  const std::string_view type = keys.type.view();
  if (type == "objectgroup" || type == "imagelayer") ++reading.other_layers;
  // A group ends here too: the layers inside it were kept while its "layers" key was read. An
  // object without a type is passed over in the same way.
  if (type != "tilelayer") return true;
  if (keys.has_chunks) {
    reading.fault.layer = keys.layer.name;
    return FailAt(parse, keys.layer.place,
                  "an infinite map's chunks: kartgrid takes finite maps only");
  }
  const std::string_view encoding = keys.encoding.view();
  // An absent encoding agrees with either form of data. One that is given must match what was
  // read: a string needs "base64", an array "csv".
  if (keys.has_encoding && encoding != (keys.data_text ? "base64" : "csv")) {
    reading.fault.layer = keys.layer.name;
    return FailAt(parse, keys.layer.place,
                  keys.data_text ? "its data is a string, but its encoding not base64"
                                 : "its data is an array, but its encoding not csv");
  }
  if (!keys.has_data) {
    // A layer with no data holds no tiles; its check says so.
    reading.scratch.count = 0;
  }
  return KeepLayer(reading, keys.layer);
}

bool ReadLayers(TmjParse& parse, int depth) {
  return ReadArray(parse, depth, [&] { return ReadLayer(parse, depth + 1); });
}

bool ReadTileset(TmjParse& parse, int depth) {
  TiledReading& reading = *parse.reading;
  // The first tileset is the one that is judged. Later ones are counted and read past, so the
  // cursor stays in step and `tilesets` ends as their number.
  const bool first = reading.tilesets++ == 0;
  if (first) reading.tileset_place = PlaceOf(parse.cursor);
  ShortText name, source;
  int64_t tilecount = -1, columns = -1, firstgid = -1;
  bool has_source = false;
  const bool read = ReadObject(parse, depth, [&](std::string_view key) {
    if (key == "name") return ReadShortString(parse, name);
    if (key == "source") {
      has_source = true;
      return ReadShortString(parse, source);
    }
    if (key == "tilecount") return ReadInteger(parse, tilecount);
    if (key == "columns") return ReadInteger(parse, columns);
    if (key == "firstgid") return ReadInteger(parse, firstgid);
    return SkipValue(parse, depth);
  });
  // A later tileset needs no more than sound syntax: its firstgid and source are not looked at.
  if (!read || !first) return read;
  // A missing firstgid is still -1 and is refused here as well. The upper bound leaves out the
  // four highest bits, which Tiled uses for flags: 268435455 passes, 268435456 does not.
  if (firstgid < 1 || firstgid > 0x0FFFFFFF) {
    return FailAt(parse, reading.tileset_place, "the tileset's firstgid is not a gid");
  }
  reading.firstgid = static_cast<uint32_t>(firstgid);
  // A tileset with a source is judged from that file, and a name or tile count beside the source
  // is ignored. Doing this after the object has closed makes the order of its keys irrelevant.
  if (has_source) return ReadExternalTileset(reading, source.view());
  JudgeTileset(reading, name.view(), tilecount, columns);
  return true;
}

bool ReadProperty(TmjParse& parse, int depth) {
  // Name and value may come in either order, so the value is held until the object ends and only
  // then stored in the field its name selects.
  TiledReading& reading = *parse.reading;
  ShortText name;
  int64_t value = -1;
  TextPlace value_place;
  bool numeric = true;
  const bool read = ReadObject(parse, depth, [&](std::string_view key) {
    if (key == "name") return ReadShortString(parse, name);
    if (key == "value") {
      value_place = PlaceOf(parse.cursor);
      SkipSpace(parse.cursor);
      const int c = Peek(parse.cursor);
      // A string, boolean or object is no fault yet, as it may belong to somebody else's property.
      // It is skipped, and refused below only if the name proves to be one of the four.
      if (c != '-' && (c < '0' || c > '9')) {
        numeric = false;
        return SkipValue(parse, depth);
      }
      bool whole = false;
      if (!ReadNumber(parse, value, whole)) return false;
      numeric = whole && value >= 0;
      return true;
    }
    return SkipValue(parse, depth);
  });
  if (!read) return false;
  const std::string_view key = name.view();
  int64_t* target = key == kWorldWidthProperty    ? &reading.world_width
                    : key == kWorldHeightProperty ? &reading.world_height
                    : key == kAreaXProperty       ? &reading.area_x
                    : key == kAreaYProperty       ? &reading.area_y
                                                  : nullptr;
  if (target == nullptr) return true;
  if (!numeric) return FailAt(parse, value_place, "kartgrid's property is no whole number");
  *target = value;
  return true;
}

bool ReadMap(TmjParse& parse) {
  TiledReading& reading = *parse.reading;
  SkipSpace(parse.cursor);
  reading.map_place = PlaceOf(parse.cursor);
  // Peeked at before ReadObject so that a file of another kind gets this message instead of a
  // complaint about a missing brace.
  if (Peek(parse.cursor) != '{') return Fail(parse, "no Tiled map: it does not begin with '{'");
  reading.seen_map = true;
  const bool read = ReadObject(parse, 1, [&](std::string_view key) {
    if (key == "width") return ReadInteger(parse, reading.width);
    if (key == "height") return ReadInteger(parse, reading.height);
    if (key == "orientation") return ReadShortString(parse, reading.orientation);
    if (key == "infinite") return ReadBoolean(parse, reading.infinite);
    if (key == "layers") return ReadLayers(parse, 2);
    if (key == "tilesets") {
      return ReadArray(parse, 2, [&] { return ReadTileset(parse, 3); });
    }
    if (key == "properties") {
      return ReadArray(parse, 2, [&] { return ReadProperty(parse, 3); });
    }
    return SkipValue(parse, 1);
  });
  if (!read) return false;
  SkipSpace(parse.cursor);
  if (Peek(parse.cursor) >= 0) return Fail(parse, "more after the map's closing '}'");
  // A failed read looks like the file's end to Peek, so even after a complete map the input's
  // error has to be checked before the map counts as read.
  if (parse.cursor.input.error != 0) return FailEnd(parse);
  return true;
}

}  // namespace

// Returns true when the JSON was read to its end without a refusal, otherwise false with
// `reading.fault` filled in. The file is not closed here; that stays with the caller.
bool ReadTmj(TiledReading& reading, FileHandle file) {
  TmjParse parse{};
  parse.reading = &reading;
  StartPictureInput(parse.cursor.input, file);
  return ReadMap(parse);
}
