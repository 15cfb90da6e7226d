// The journal's form: its header, its records, and its checksum.
#include "edit/journal.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

// XXH3 compiled in with the journal, so no tool links a library for it.
#define XXH_INLINE_ALL
#include <xxhash.h>

namespace {

// The magic of each version is "WELTJRN" and the version's digit.
constexpr std::array<uint8_t, 8> kMagic = {'W', 'E', 'L', 'T', 'J', 'R', 'N', '2'};
constexpr size_t kMagicStem = 7;
// Indexed by the number of a JournalState, and searched to get that number back, so the order must
// stay that of the enumerators.
constexpr std::array<std::array<uint8_t, 4>, 5> kStateTags = {{
    {'F', 'I', 'L', 'L'},
    {'L', 'I', 'V', 'E'},
    {'D', 'O', 'N', 'E'},
    {'U', 'N', 'D', 'O'},
    {'G', 'O', 'N', 'E'},
}};

// Low byte first: 0x1234 in 4 bytes becomes 34 12 00 00. Bits above `size` bytes are dropped.
void Put(uint8_t* at, uint64_t value, int size) {
  for (int i = 0; i < size; ++i, value >>= 8) at[i] = static_cast<uint8_t>(value);
}

uint64_t Get(const uint8_t* at, int size) {
  uint64_t value = 0;
  for (int i = size - 1; i >= 0; --i) value = value << 8 | at[i];
  return value;
}

// Eight bytes as a little-endian number, in one load where the processor
// is little-endian itself.
uint64_t GetWord(const uint8_t* at) {
  if constexpr (std::endian::native == std::endian::little) {
    uint64_t value;
    // Copied rather than read through a cast pointer, as `at` may have any alignment.
    std::memcpy(&value, at, sizeof value);
    return value;
  }
  return Get(at, 8);
}

// Bytes 16 to 71, shared by EncodeHeader and JournalChecksum so that what is summed is what is
// stored.
void PutFields(uint8_t* bytes, const JournalHeader& header) {
  Put(bytes + 16, header.world.device, 8);
  Put(bytes + 24, header.world.number, 8);
  Put(bytes + 32, static_cast<uint64_t>(header.world.size), 8);
  Put(bytes + 40, static_cast<uint64_t>(header.runs), 8);
  Put(bytes + 48, static_cast<uint64_t>(header.bytes), 8);
  Put(bytes + 56, static_cast<uint64_t>(header.first), 8);
  Put(bytes + 64, static_cast<uint64_t>(header.last), 8);
}

}  // namespace

namespace {

// The shift folds the high bits back into the low ones, which the
// multiplication alone never reaches.
constexpr uint64_t Step(uint64_t sum, uint64_t value) {
  sum = (sum ^ value) * 0x100000001B3;
  return sum ^ (sum >> 32);
}

}  // namespace

// Four lanes of eight bytes, which the processor works on side by side; a
// run of a large edit costs a fraction of a cycle a byte.
uint64_t Checksum(uint64_t sum, std::span<const uint8_t> bytes) {
  // Different starts make the same word count differently in each lane. A piece of 44 bytes takes
  // one round of 32, then its last 12 bytes go singly through lane 0. Since the lanes are folded
  // in at the end of each call, two calls do not equal one call over the joined bytes: a reader
  // must cut its pieces as the writer did.
  uint64_t lanes[4] = {1, 2, 3, 4};
  size_t i = 0;
  for (; i + 32 <= bytes.size(); i += 32) {
    for (size_t lane = 0; lane < 4; ++lane) {
      lanes[lane] = Step(lanes[lane], GetWord(bytes.data() + i + 8 * lane));
    }
  }
  for (; i < bytes.size(); ++i) lanes[0] = Step(lanes[0], bytes[i]);
  for (const uint64_t lane : lanes) sum = Step(sum, lane);
  return sum;
}

std::array<uint8_t, 4> StateTag(EditState state) {
  // kIdle has no tag; the journal it would begin says FILL.
  return kStateTags[state == EditState::kIdle ? 0 : static_cast<size_t>(state) - 1];
}

std::string_view StateName(EditState state) {
  constexpr std::string_view kNames[] = {"idle", "FILL", "LIVE", "DONE", "UNDO", "GONE"};
  return kNames[static_cast<size_t>(state)];
}

bool NameJournal(JournalName& name, std::string_view world, JournalKind kind, int number) {
  constexpr std::string_view kSuffixes[] = {"-journal",           "-journal-new",
                                            "-journal-forgotten", "-journal-",
                                            "-journal-history",   "-journal-history-new"};
  const std::string_view suffix = kSuffixes[static_cast<size_t>(kind)];
  char count[16] = "";
  size_t count_size = 0;
  if (kind == JournalKind::kStep || (kind == JournalKind::kSetAside && number > 1)) {
    char digits[12];
    size_t n = 0;
    for (auto value = static_cast<unsigned>(number); value > 0; value /= 10) {
      digits[n++] = static_cast<char>('0' + value % 10);
    }
    if (kind != JournalKind::kStep) count[count_size++] = '-';
    while (n > 0) count[count_size++] = digits[--n];
  }
  const size_t size = world.size() + suffix.size() + count_size;
  if (size >= name.size()) return false;
  std::memcpy(name.data(), world.data(), world.size());
  std::memcpy(name.data() + world.size(), suffix.data(), suffix.size());
  std::memcpy(name.data() + world.size() + suffix.size(), count, count_size);
  name[size] = '\0';
  return true;
}

std::string_view JournalDistrust(const FileInfo& journal, const FileInfo& world, uint32_t user) {
  if (!journal.regular) return "it is not a regular file";
  if (journal.links != 1) return "it has more than one name (a hard link)";
  if (!journal.has_owner) return {};
  if (journal.owner != user && journal.owner != world.owner) {
    return "it belongs to another user than you or the world's owner";
  }
  if ((journal.mode & 022) != 0) return "others than its owner can write it";
  return {};
}

namespace {

static_assert(sizeof(XXH3_state_t) <= sizeof(JournalSum::stream) &&
              alignof(XXH3_state_t) <= alignof(JournalSum));

// The stream's state, made in the sum's bytes by StartSum.
XXH3_state_t* Stream(JournalSum& sum) {
  return std::launder(reinterpret_cast<XXH3_state_t*>(sum.stream.data()));
}

const XXH3_state_t* Stream(const JournalSum& sum) {
  return std::launder(reinterpret_cast<const XXH3_state_t*>(sum.stream.data()));
}

// The length of the record that starts at `at`.
size_t RecordSize(const uint8_t* at) {
  return kRecordHead + 2 * static_cast<size_t>(Get(at + 8, 4));
}

}  // namespace

void StartSum(JournalSum& sum, uint8_t version) {
  sum.version = version;
  sum.records = kChecksumStart;
  if (version != 1) XXH3_64bits_reset(new (sum.stream.data()) XXH3_state_t);
}

void AddRecords(JournalSum& sum, std::span<const uint8_t> records) {
  if (sum.version != 1) {
    XXH3_64bits_update(Stream(sum), records.data(), records.size());
    return;
  }
  for (size_t at = 0; at < records.size();) {
    const size_t size = RecordSize(records.data() + at);
    sum.records = Checksum(sum.records, records.subspan(at, size));
    at += size;
  }
}

uint64_t SumSoFar(const JournalSum& sum) {
  if (sum.version == 1) return sum.records;
  return XXH3_64bits_digest(Stream(sum));
}

uint64_t JournalChecksum(const JournalHeader& header, const JournalSum& records) {
  HeaderBytes bytes{};
  PutFields(bytes.data(), header);
  if (records.version == 1) return Checksum(records.records, {bytes.data() + 16, 56});
  // The step too: a step changed would put the journal among the others
  // where it does not belong.
  Put(bytes.data() + 12, header.step, 4);
  XXH3_state_t ended;
  std::memcpy(&ended, Stream(records), sizeof ended);
  XXH3_64bits_update(&ended, bytes.data() + 12, 60);
  return XXH3_64bits_digest(&ended);
}

HeaderBytes EncodeHeader(const JournalHeader& header) {
  HeaderBytes bytes{};
  std::memcpy(bytes.data(), kMagic.data(), kMagic.size());
  bytes[kMagicStem] = static_cast<uint8_t>('0' + header.version);
  const std::array<uint8_t, 4> tag = StateTag(header.state);
  std::memcpy(bytes.data() + kJournalStateOffset, tag.data(), tag.size());
  PutFields(bytes.data(), header);
  Put(bytes.data() + 12, header.step, 4);
  Put(bytes.data() + 72, header.checksum, 8);
  return bytes;
}

HeaderFault DecodeHeader(std::span<const uint8_t> bytes, JournalHeader* header) {
  if (bytes.empty()) return HeaderFault::kEmpty;
  const size_t compared = std::min(bytes.size(), kMagicStem);
  if (std::memcmp(bytes.data(), kMagic.data(), compared) != 0) return HeaderFault::kForeign;
  if (bytes.size() > kMagicStem && bytes[kMagicStem] != '1' && bytes[kMagicStem] != '2') {
    return HeaderFault::kForeign;
  }
  if (bytes.size() < kJournalHeaderSize) return HeaderFault::kDamaged;
  header->version = static_cast<uint8_t>(bytes[kMagicStem] - '0');
  const auto* tag = std::find_if(kStateTags.begin(), kStateTags.end(), [&](const auto& t) {
    return std::memcmp(bytes.data() + kJournalStateOffset, t.data(), t.size()) == 0;
  });
  // A tag that is none of them was cut short as a new state was written
  // over the last: from the first of those writes on, each byte of the
  // world holds its old or its new value, as while the edit is live.
  header->state = tag == kStateTags.end() ? EditState::kLive
                                          : static_cast<EditState>(tag - kStateTags.begin() + 1);
  const uint8_t* at = bytes.data();
  header->step = static_cast<uint32_t>(Get(at + 12, 4));
  header->world.device = Get(at + 16, 8);
  header->world.number = Get(at + 24, 8);
  header->world.size = static_cast<int64_t>(Get(at + 32, 8));
  header->runs = static_cast<int64_t>(Get(at + 40, 8));
  header->bytes = static_cast<int64_t>(Get(at + 48, 8));
  header->first = static_cast<int64_t>(Get(at + 56, 8));
  header->last = static_cast<int64_t>(Get(at + 64, 8));
  header->checksum = Get(at + 72, 8);
  return HeaderFault::kNone;
}

void FlushJournal(JournalFile& journal) {
  if (journal.used == 0) return;
  AddRecords(journal.checksum, {journal.buffer.data(), journal.used});
  if (journal.error == 0) {
    journal.error =
        g_platform.write_at(journal.file, journal.position, {journal.buffer.data(), journal.used});
    if (journal.error != 0) journal.failure = g_platform.last_failure();
  }
  journal.position += static_cast<int64_t>(journal.used);
  journal.used = 0;
}

void AppendRecord(JournalFile& journal, int64_t offset, std::span<const uint8_t> old_bytes,
                  std::span<const uint8_t> new_bytes) {
  const size_t size = kRecordHead + 2 * old_bytes.size();
  if (journal.used + size > journal.buffer.size()) FlushJournal(journal);
  uint8_t* at = journal.buffer.data() + journal.used;
  Put(at, static_cast<uint64_t>(offset), 8);
  Put(at + 8, old_bytes.size(), 4);
  std::memcpy(at + kRecordHead, old_bytes.data(), old_bytes.size());
  std::memcpy(at + kRecordHead + old_bytes.size(), new_bytes.data(), new_bytes.size());
  journal.used += size;
}

void StartReading(JournalFile& journal, ChunkUse use) {
  journal.position = kJournalHeaderSize;
  journal.next = journal.end = journal.filled = 0;
  journal.use = use;
  if (use == ChunkUse::kKeep) journal.chunk_count = 0;
  journal.chunk_index = 0;
  journal.changed = false;
  StartSum(journal.checksum, journal.version);
}

void HoldWholeJournal(JournalFile& journal) {
  journal.whole = false;
  StartReading(journal, ChunkUse::kKeep);
  size_t filled = 0;
  while (filled < journal.buffer.size()) {
    size_t got = 0;
    journal.error =
        g_platform.read_at(journal.file, kJournalHeaderSize + static_cast<int64_t>(filled),
                           {journal.buffer.data() + filled, journal.buffer.size() - filled}, &got);
    if (journal.error != 0) {
      journal.failure = g_platform.last_failure();
      return;
    }
    if (got == 0) {
      journal.whole = true;
      journal.held = filled;
      return;
    }
    filled += got;
  }
}

namespace {

// The length of the whole records at the front of `bytes`.
size_t WholeRecords(std::span<const uint8_t> bytes) {
  size_t at = 0;
  while (at + kRecordHead <= bytes.size()) {
    const uint64_t length = Get(bytes.data() + at + 8, 4);
    if (length == 0 || length > kMaxRun) break;
    const size_t size = RecordSize(bytes.data() + at);
    if (at + size > bytes.size()) break;
    at += size;
  }
  return at;
}

// The next chunk into the buffer: the bytes after the last one's records
// first, then as many as the file gives until the buffer is full; its
// records summed whole before any of them is handed out. False when it
// holds no whole record, or a chunk read back is not the one kept.
bool LoadChunk(JournalFile& journal) {
  if (journal.whole) {
    // Held whole: one chunk, never read again.
    if (journal.position != kJournalHeaderSize || journal.filled != 0) return false;
    journal.filled = journal.held;
    journal.end = WholeRecords({journal.buffer.data(), journal.filled});
    journal.next = 0;
    AddRecords(journal.checksum, {journal.buffer.data(), journal.end});
    return journal.end > 0;
  }
  std::memmove(journal.buffer.data(), journal.buffer.data() + journal.end,
               journal.filled - journal.end);
  journal.position += static_cast<int64_t>(journal.end);
  journal.filled -= journal.end;
  journal.next = journal.end = 0;
  while (journal.filled < journal.buffer.size()) {
    size_t got = 0;
    const int64_t at = journal.position + static_cast<int64_t>(journal.filled);
    journal.error = g_platform.read_at(
        journal.file, at,
        {journal.buffer.data() + journal.filled, journal.buffer.size() - journal.filled}, &got);
    if (journal.error != 0) {
      journal.failure = g_platform.last_failure();
      return false;
    }
    if (got == 0) break;
    journal.filled += got;
  }
  journal.end = WholeRecords({journal.buffer.data(), journal.filled});
  if (journal.end == 0) return false;
  AddRecords(journal.checksum, {journal.buffer.data(), journal.end});
  const JournalFile::Chunk chunk{journal.end, SumSoFar(journal.checksum)};
  if (journal.use == ChunkUse::kKeep) {
    if (journal.chunk_count < JournalFile::kMaxChunks) journal.chunks[journal.chunk_count] = chunk;
    ++journal.chunk_count;
    return true;
  }
  const size_t index = journal.chunk_index++;
  if (index >= JournalFile::kMaxChunks) return true;
  if (index >= journal.chunk_count || journal.chunks[index] != chunk) {
    journal.changed = true;
    return false;
  }
  return true;
}

}  // namespace

bool NextRecord(JournalFile& journal, JournalRecord* record, bool* cut) {
  *cut = false;
  if (journal.next == journal.end && !LoadChunk(journal)) {
    // Bytes that make no whole record: the journal was cut inside one.
    *cut = journal.error == 0 && !journal.changed && journal.filled > journal.end;
    return false;
  }
  const uint8_t* at = journal.buffer.data() + journal.next;
  const auto length = static_cast<size_t>(Get(at + 8, 4));
  const size_t size = kRecordHead + 2 * length;
  record->offset = static_cast<int64_t>(Get(at, 8));
  record->old_bytes = {at + kRecordHead, length};
  record->new_bytes = {at + kRecordHead + length, length};
  journal.next += size;
  return true;
}
