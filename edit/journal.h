// The journal of one edit, kept beside its world as WORLD-journal: every
// changed byte's offset, old and new value, on the disk before the first
// byte of the world is written, so that any stop can be undone, and kept
// after the edit as its undo.
//
// Its form, all numbers little-endian: a header of 80 bytes, then one
// record per run of neighbouring changed bytes. Every journal is written in
// version 2; one of version 1 is still read, checked, undone and redone.
//
// Version 2:
//   0  8  "WELTJRN2"
//   8  4  the state: "FILL", "LIVE", "DONE", "UNDO" or "GONE"
//  12  4  the edit's step in the world's history, from 1
//  16  8  the world's device (or volume serial number)
//  24  8  the world's file number (inode, or file index)
//  32  8  the world's size
//  40  8  runs
//  48  8  changed bytes
//  56  8  offset of the first changed byte
//  64  8  offset of the last changed byte
//  72  8  the checksum: XXH3's 64-bit hash, without seed, of one stream:
//          every record's bytes in order, then bytes 12 to 71
// A record: offset (8), length n (4), the n old bytes, the n new bytes.
//
// Version 1, the same but for:
//   0  8  "WELTJRN1"
//  12  4  the step; zero in a journal of before the history, which is its
//          step 1 (not in the checksum: it only says where the journal goes
//          among the steps)
//  72  8  the checksum of every record, each on its own, then of bytes 16
//          to 71. Of one piece of bytes: four lanes, from 1, 2, 3 and 4,
//          take the little-endian 8-byte numbers v of each 32 bytes in turn,
//          lane = (lane XOR v) * 0x100000001B3, lane = lane XOR (lane >> 32);
//          the bytes left go through lane 0 one by one, as v; each lane then
//          goes, in order, into the sum, by the same step, from
//          0xCBF29CE484222325 for the first piece.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "common/platform.h"

// The states of an edit, one set for the run and for its journal, which
// says each but the first by the tag named. A journal under the filling
// name is in kFill whatever its tag: it never went live.
enum class EditState : uint8_t {
  kIdle,  // no journal of this run: the world untouched by it
  kFill,  // FILL: WORLD-journal-new being filled; the world and the last undo untouched
  kLive,  // LIVE: the journal complete, synced and in place; the world being written
  kDone,  // DONE: the edit whole in the synced world; the journal is its undo
  kUndo,  // UNDO: the world being given back its old bytes
  kGone,  // GONE: the old bytes back in the synced world: nothing to undo
};
std::string_view StateName(EditState state);

// The journal's names beside the world, made here alone from the name the
// world goes by with its links resolved.
enum class JournalKind : uint8_t {
  kInPlace,         // WORLD-journal: the undo, or the edit that is live
  kFilling,         // WORLD-journal-new: being filled
  kSetAside,        // WORLD-journal-forgotten, -2, -3 ...: set aside by forget
  kStep,            // WORLD-journal-N: step N of the history, not the newest done
  kHistory,         // WORLD-journal-history: what each step was
  kHistoryFilling,  // WORLD-journal-history-new: being written
};
using JournalName = std::array<char, 4096 + 32>;
// False when the name does not fit. `number` counts names set aside, from 1,
// or is the step.
bool NameJournal(JournalName& name, std::string_view world, JournalKind kind, int number = 1);

// Why the file at a journal's name cannot be trusted, or empty: undo
// writes what a journal holds into the world, so it must be a file that
// only the world's owner or the run's user could have written.
std::string_view JournalDistrust(const FileInfo& journal, const FileInfo& world, uint32_t user);

// The version every journal is written in.
inline constexpr uint8_t kJournalVersion = 2;

struct JournalHeader {
  uint8_t version = kJournalVersion;  // 1 or 2, by its magic
  EditState state = EditState::kFill;
  uint32_t step = 0;
  FileInfo world;  // device, number and size
  int64_t runs = 0, bytes = 0;
  int64_t first = -1, last = -1;
  uint64_t checksum = 0;
};

inline constexpr int64_t kJournalHeaderSize = 80;
inline constexpr int64_t kJournalStateOffset = 8;

// What reading a header found.
enum class HeaderFault : uint8_t { kNone, kEmpty, kForeign, kDamaged };

using HeaderBytes = std::array<uint8_t, kJournalHeaderSize>;
HeaderBytes EncodeHeader(const JournalHeader& header);
HeaderFault DecodeHeader(std::span<const uint8_t> bytes, JournalHeader* header);
std::array<uint8_t, 4> StateTag(EditState state);

// The records' checksum as they go by, in the journal's version: of
// version 2 one stream, fed whole chunks of records at a time, the same
// however they are cut; of version 1 each record summed on its own.
struct JournalSum {
  uint8_t version = kJournalVersion;
  uint64_t records = 0;  // version 1
  // Version 2: the stream's state, XXH3's, which only journal.cc knows.
  alignas(64) std::array<uint8_t, 640> stream{};
};
void StartSum(JournalSum& sum, uint8_t version);
// Whole records, one after another.
void AddRecords(JournalSum& sum, std::span<const uint8_t> records);
// Where the records' sum stands: a chunk's mark, held to a second reading.
uint64_t SumSoFar(const JournalSum& sum);
// The checksum the header holds: the records' sum ended with its fields.
uint64_t JournalChecksum(const JournalHeader& header, const JournalSum& records);

// Version 1's sum of one piece of bytes, from `sum`.
inline constexpr uint64_t kChecksumStart = 0xCBF29CE484222325;
uint64_t Checksum(uint64_t sum, std::span<const uint8_t> bytes);

// One run as the journal holds it.
struct JournalRecord {
  int64_t offset = 0;
  std::span<const uint8_t> old_bytes, new_bytes;
};

// A run is at most this long, so a record fits the buffer whole.
inline constexpr size_t kMaxRun = 16 * 1024;
inline constexpr size_t kRecordHead = 12;

// How a reading of the journal treats its chunks: the check pass keeps the
// size and checksum of each, and the write pass finds the same or stops.
enum class ChunkUse : uint8_t { kKeep, kExpect };

// The journal's records, written in order through one buffer, or read back
// through it in chunks: as many whole records as the buffer holds. `error`
// and `failure` keep the first failure.
struct JournalFile {
  static constexpr size_t kBufferSize = 64 * 1024;
  // Chunks kept of a journal read: 256 MiB of records; a longer journal is
  // checked again run by run as it is written.
  static constexpr size_t kMaxChunks = 4096;
  struct Chunk {
    size_t size = 0;
    uint64_t sum = 0;  // the records' checksum where the chunk ends
    friend bool operator==(const Chunk&, const Chunk&) = default;
  };
  FileHandle file = kNoFile;
  uint8_t error = 0;
  SystemFailure failure;
  int64_t position = kJournalHeaderSize;  // of the buffer's first byte in the file
  size_t used = 0;                        // writing: bytes buffered
  // Reading: `filled` bytes in the buffer, the chunk's records the first
  // `end` of them, the next record at `next`.
  size_t next = 0, end = 0, filled = 0;
  // Every record is in the buffer, `held` bytes of them: read back from
  // there, never from the file, which another program could change.
  bool whole = false;
  size_t held = 0;
  ChunkUse use = ChunkUse::kKeep;
  size_t chunk_count = 0, chunk_index = 0;
  bool changed = false;               // a chunk read back otherwise than the check pass read it
  uint8_t version = kJournalVersion;  // of the journal read or written
  // Of what is written: every record flushed; of what is read: every chunk
  // loaded, summed whole as it comes.
  JournalSum checksum;
  std::array<Chunk, kMaxChunks> chunks;
  std::array<uint8_t, kBufferSize> buffer;
};

// Appends one record; the checksum takes each buffer's records as they are
// written.
void AppendRecord(JournalFile& journal, int64_t offset, std::span<const uint8_t> old_bytes,
                  std::span<const uint8_t> new_bytes);
void FlushJournal(JournalFile& journal);

// From the first record on, the checksum started afresh in the journal's
// version.
void StartReading(JournalFile& journal, ChunkUse use);
// The records of the file read into the buffer whole, when they fit.
void HoldWholeJournal(JournalFile& journal);
// Whether each chunk read back can be held to the check pass's reading.
inline bool ChunksKept(const JournalFile& journal) {
  return journal.whole || journal.chunk_count <= JournalFile::kMaxChunks;
}
// The next record, or false at the end of the file, on a failed read or
// where a chunk read back has changed; a record cut short sets `cut`.
bool NextRecord(JournalFile& journal, JournalRecord* record, bool* cut);
