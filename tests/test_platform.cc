// The in-memory platform behind the in-process tests.
#include "tests/test_platform.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "common/platform.h"
#include "common/run.h"

namespace {

// Plays the operating system's part for a tool run in the test process: files, links, metadata and
// output live in the test's TestPlatform, and the entries put into g_platform work on it.
// RunInProcess points g_test at that object, installs the entries and runs the tool until it
// returns or an exception ends it. File operations pass through Begin, which logs them and decides
// on crashes, signal flags and injected failures, and failing answers go through Failed, which
// keeps the reason. MarkUnsynced keeps the contents of the last sync, which Reboot puts back after
// a crash. The entries dereference g_test, so they work only while a run is on.
TestPlatform* g_test = nullptr;

// Set by Failed and cleared at the start of a run. A successful operation leaves it alone, so it
// tells something only right after a failing answer.
SystemFailure g_last_failure;

// The reason for a number that comes without one. Several reasons share a number, as 5 does for a
// folder, a link and a refused access, so callers that know better pass their own; 6 and 31 end up
// as kOther.
Reason ReasonOfNumber(uint8_t error) {
  switch (error) {
    case 2:
      return Reason::kNoSuchFile;
    case 3:
      return Reason::kNoSuchPath;
    case 4:
      return Reason::kTooManyOpenFiles;
    case 5:
      return Reason::kAccessDenied;
    case 101:
      return Reason::kNoSpace;
    case 150:
      return Reason::kReadOnlyMedium;
    case 152:
      return Reason::kNotReady;
    case 162:
      return Reason::kInputOutput;
    default:
      return Reason::kOther;
  }
}

// Answers `error`, keeping its reason for last_failure.
uint8_t Failed(uint8_t error, Reason reason = Reason::kNone) {
  // The number serves as the system's code too, until the overload below puts a more exact one in
  // its place.
  g_last_failure = {reason == Reason::kNone ? ReasonOfNumber(error) : reason, error};
  return error;
}

// For failures a test injects. The tool gets the number, while last_failure tells the code if one
// is given: error 5 with code ELOOP answers 5 and reports ELOOP.
uint8_t Failed(const Failure& failure) {
  Failed(failure.error, failure.reason);
  if (failure.code != 0) g_last_failure.code = failure.code;
  return failure.error;
}

// A file's number, given when it is first asked for.
uint64_t NumberOf(const std::string& name) {
  // An existing entry is left as it is, so a name keeps its number however often it is asked for,
  // and the counter moves on only for a new one.
  auto [it, added] = g_test->numbers.try_emplace(name, g_test->next_number);
  if (added) ++g_test->next_number;
  return it->second;
}

// The clock is a counter, not the time of day, so two changes right after each other still get
// different times.
void Touch(const std::string& name) { g_test->modified[name] = ++g_test->clock; }

// Thrown by the exit entry, so that exit never returns to the tool and the test process lives on;
// RunInProcess takes the code from it.
struct ToolExit {
  int code;
};

// Thrown where the crash model cuts a run.
struct Crash {};

// A symbolic link's target, followed as the system would.
std::string Resolve(std::string name) {
  // The limit ends a ring of links: with a leading to b and b to a, the name a comes back as a
  // after eight hops, instead of the loop running on.
  for (int hops = 0; hops < 8; ++hops) {
    const auto link = g_test->links_to.find(name);
    if (link == g_test->links_to.end()) break;
    name = link->second;
  }
  return name;
}

// What the file holds is no longer on the disk alone until it is synced.
void MarkUnsynced(const std::string& name) {
  // Only the first change since a sync records anything. A second record would replace the synced
  // bytes with unsynced ones, and Reboot would then restore the wrong contents. For the same
  // reason this has to be called before the change, not after it.
  if (g_test->unsynced.contains(name)) return;
  const auto found = g_test->files.find(name);
  g_test->unsynced[name] = found == g_test->files.end() ? Bytes{} : found->second;
}

// A file's owner, mode and count of names go with its name.
void MoveMetadata(const std::string& from, const std::string& to) {
  for (auto* table : {&g_test->owners, &g_test->modes, &g_test->link_counts}) {
    // Cleared even when the source has no entry of its own; otherwise the moved file would take on
    // the owner, mode or links of the file it replaces instead of the defaults.
    table->erase(to);
    const auto found = table->find(from);
    if (found == table->end()) continue;
    (*table)[to] = found->second;
    table->erase(found);
  }
}

// Holds the file's name, not its bytes: contents are looked up in g_test->files at each operation,
// so a change made through one handle shows through another. The position serves Read and Write
// only; the operations with an offset leave it alone.
struct OpenFile {
  std::string name;
  int64_t position = 0;
  bool writable = false;
  bool open = false;
};
// A handle's value is an index into this list. Closed entries stay in place, so no value is given
// out twice in a run and a stale handle is answered with 6 instead of reaching another file.
std::vector<OpenFile> g_fds;

// Logs the operation, raises a signal flag when one is due, and says how the
// operation fails, if it does.
std::optional<Failure> Begin(FileOp op, const std::string& name, int64_t offset = 0,
                             size_t size = 0) {
  // The index this operation is about to get in the log, which is the number that fail_at,
  // crash_after_op and the signal settings are compared with. A setting of -1 matches no
  // operation.
  const int number = static_cast<int>(g_test->log.size());
  // With crash_after_op at 5, operations 0 to 5 take place and number 6 throws before it is logged
  // or has any effect.
  if (g_test->crash_after_op >= 0 && number > g_test->crash_after_op) throw Crash{};
  // The hook runs before the operation looks at the files, so a test can change them at just this
  // point, as another program would.
  if (g_test->before_op) g_test->before_op(number);
  // Raising a flag does not fail the operation; it goes on, and whoever looks at the flag next
  // sees it.
  if (number == g_test->user_break_at_op) g_user_break = true;
  if (number == g_test->interruption_at_op) g_os_interrupt = true;
  g_test->log.push_back({op, name, offset, size});
  if (number != g_test->fail_at) return std::nullopt;
  // Only a transfer can be short; any other operation fails outright.
  const bool transfer = op == FileOp::kRead || op == FileOp::kReadAt || op == FileOp::kWrite ||
                        op == FileOp::kWriteAt || op == FileOp::kStore;
  // A shortened transfer has no meaning here, so the operation fails with 31 instead.
  if (!transfer && g_test->failure.kind != Failure::kError) return Failure{Failure::kError, 31};
  return g_test->failure;
}

// What the logged operation in progress transferred.
void Done(size_t bytes) { g_test->log.back().done = bytes; }

// Null for a value out of range or a closed file, which callers answer with 6. The pointer leads
// into g_fds and may dangle once NewFile has added an entry, so it must not be kept across an
// open.
OpenFile* FileOf(FileHandle file) {
  const auto index = static_cast<size_t>(file.value);
  if (file.value < 0 || index >= g_fds.size() || !g_fds[index].open) return nullptr;
  return &g_fds[index];
}

// Gives a name even for a bad handle, so that the operation can be logged before it is refused.
std::string NameOf(FileHandle handle) {
  const OpenFile* file = FileOf(handle);
  return file == nullptr ? std::string("?") : file->name;
}

FileHandle NewFile(const std::string& name, bool writable) {
  g_fds.push_back({name, 0, writable, true});
  return {static_cast<intptr_t>(g_fds.size() - 1)};
}

uint8_t Open(const char* name_text, OpenMode mode, FileHandle* fd) {
  *fd = kNoFile;
  // Logged under the name as given and before any check, so failed attempts count in the numbering
  // of operations too.
  if (auto failure = Begin(FileOp::kOpen, name_text)) return Failed(*failure);
  const std::string name = Resolve(name_text);
  if (g_test->folders.contains(name)) return Failed(5, Reason::kIsDirectory);
  // A FIFO opens here like a file; it is OpenRegular that refuses it.
  if (!g_test->files.contains(name) && !g_test->fifos.contains(name)) return Failed(2);
  const bool writable = mode == OpenMode::kReadWrite;
  if (writable && g_test->read_only.contains(name)) return Failed(5);
  *fd = NewFile(name, writable);
  return 0;
}

uint8_t OpenRegular(const char* name, OpenMode mode, FileHandle* fd) {
  *fd = kNoFile;
  // A refused FIFO never gets to Open, so the operation is logged here; in the other case Open
  // does it. Either way one open is logged, which keeps the operation numbers the same.
  if (g_test->fifos.contains(Resolve(name))) {
    if (auto failure = Begin(FileOp::kOpen, name)) return Failed(*failure);
    return Failed(5, Reason::kNotRegularFile);
  }
  return Open(name, mode, fd);
}

uint8_t OpenUnlinked(const char* name, OpenMode mode, FileHandle* fd) {
  *fd = kNoFile;
  // The name is looked up without Resolve, since the link itself is the reason to refuse.
  if (g_test->links_to.contains(name)) {
    if (auto failure = Begin(FileOp::kOpen, name)) return Failed(*failure);
    return Failed(5, Reason::kSymbolicLink);
  }
  return OpenRegular(name, mode, fd);
}

uint8_t CreateNew(const char* name_text, uint32_t mode, FileHandle* fd) {
  const std::string name = name_text;
  *fd = kNoFile;
  if (auto failure = Begin(FileOp::kCreateNew, name)) return Failed(*failure);
  // Links are not followed, so a dangling link also counts as something at the name.
  if (g_test->files.contains(name) || g_test->folders.contains(name) ||
      g_test->fifos.contains(name) || g_test->links_to.contains(name)) {
    return Failed(31, Reason::kAlreadyExists);
  }
  // The name is not among the files yet, so the synced contents are recorded as empty: after a
  // crash before the first sync, Reboot leaves the file there with no bytes.
  MarkUnsynced(name);
  g_test->files[name].clear();
  // A file made anew is another file, so it must not inherit the number of an earlier one by this
  // name.
  g_test->numbers.erase(name);
  g_test->owners[name] = g_test->user;
  // Takes off the rights a umask of 022 would: 0666 becomes 0644, and 0600 stays as it is.
  g_test->modes[name] = mode & 0755;
  g_test->link_counts.erase(name);
  Touch(name);
  *fd = NewFile(name, true);
  return 0;
}

uint8_t Remove(const char* name_text) {
  const std::string name = name_text;
  if (auto failure = Begin(FileOp::kRemove, name)) return Failed(*failure);
  // Removes the link and leaves its target alone.
  if (g_test->links_to.erase(name) > 0) return 0;
  if (g_test->files.erase(name) == 0) return Failed(2);
  g_test->numbers.erase(name);
  g_test->modified.erase(name);
  g_test->unsynced.erase(name);
  for (auto* table : {&g_test->owners, &g_test->modes, &g_test->link_counts}) table->erase(name);
  return 0;
}

uint8_t Move(const std::string& from, const std::string& to) {
  if (const auto link = g_test->links_to.find(from); link != g_test->links_to.end()) {
    g_test->links_to[to] = link->second;
    g_test->links_to.erase(from);
    return 0;
  }
  const auto found = g_test->files.find(from);
  if (found == g_test->files.end()) return Failed(2);
  // What was recorded for the replaced file goes with it, and the record of the source moves
  // along. If the source was never synced, a crash after the rename therefore leaves its old
  // synced bytes under the new name.
  g_test->unsynced.erase(to);
  if (const auto base = g_test->unsynced.find(from); base != g_test->unsynced.end()) {
    g_test->unsynced[to] = base->second;
    g_test->unsynced.erase(from);
  }
  MoveMetadata(from, to);
  g_test->files[to] = found->second;
  g_test->files.erase(from);
  // The number moves with the file, so a description taken before the rename and one taken after
  // it tell the same file.
  g_test->numbers[to] = NumberOf(from);
  g_test->numbers.erase(from);
  g_test->modified[to] = g_test->modified[from];
  g_test->modified.erase(from);
  // Open files keep their file, now under the new name.
  for (OpenFile& file : g_fds) {
    if (file.open && file.name == from) file.name = to;
  }
  return 0;
}

uint8_t Rename(const char* from, const char* to) {
  if (auto failure = Begin(FileOp::kRename, from)) return Failed(*failure);
  return Move(from, to);
}

uint8_t RenameNew(const char* from, const char* to) {
  if (auto failure = Begin(FileOp::kRenameNew, from)) return Failed(*failure);
  if (g_test->files.contains(to) || g_test->links_to.contains(to) || g_test->folders.contains(to) ||
      g_test->fifos.contains(to)) {
    return Failed(31, Reason::kAlreadyExists);
  }
  return Move(from, to);
}

// Names change at once in this model and Reboot does not undo them, so there is nothing to do
// here; the operation exists to be logged and failed.
uint8_t SyncFolder(const char* name) {
  if (auto failure = Begin(FileOp::kSyncFolder, name)) return Failed(*failure);
  return 0;
}

template <typename Table, typename Value>
Value Lookup(const Table& table, const std::string& name, Value otherwise) {
  const auto found = table.find(name);
  return found == table.end() ? otherwise : found->second;
}

FileInfo InfoOf(const std::string& name) {
  FileInfo info{0, NumberOf(name), static_cast<int64_t>(g_test->files[name].size()),
                g_test->modified[name], true};
  // The tables need entries only for files that are out of the ordinary. Without one a file has a
  // single name, belongs to the running user and has mode 0644.
  info.links = Lookup(g_test->link_counts, name, 1u);
  info.has_owner = true;
  info.owner = Lookup(g_test->owners, name, g_test->user);
  info.mode = Lookup(g_test->modes, name, 0644u);
  return info;
}

// The name a file goes by once its links are followed.
uint8_t FinalName(FileHandle fd, const char* name, std::span<char> into) {
  if (auto failure = Begin(FileOp::kFinalName, NameOf(fd))) return Failed(*failure);
  const OpenFile* file = FileOf(fd);
  if (file == nullptr) return Failed(6);
  const std::string final_name = Resolve(name);
  // The name may lead to another file by now than the one that is open, and then it is no name for
  // the handle.
  if (final_name != file->name) return Failed(2);
  // The terminating null needs a place as well: a name of 4 characters fits a span of 5, not one
  // of 4.
  if (final_name.size() >= into.size()) return Failed(3, Reason::kNameTooLong);
  std::memcpy(into.data(), final_name.c_str(), final_name.size() + 1);
  return 0;
}

uint8_t Describe(FileHandle fd, FileInfo* info) {
  if (auto failure = Begin(FileOp::kDescribe, NameOf(fd))) return Failed(*failure);
  const OpenFile* file = FileOf(fd);
  if (file == nullptr) return Failed(6);
  *info = InfoOf(file->name);
  return 0;
}

uint8_t DescribeName(const char* name_text, FileInfo* info) {
  if (auto failure = Begin(FileOp::kDescribeName, name_text)) return Failed(*failure);
  const std::string name = Resolve(name_text);
  if (!g_test->files.contains(name)) return Failed(2);
  *info = InfoOf(name);
  return 0;
}

// Takes no note of the lock. It is refused only where the test lists the file as locked by another
// program, and whether a shared or an exclusive one is asked for makes no difference.
uint8_t Lock(FileHandle fd, bool) {
  if (auto failure = Begin(FileOp::kLock, NameOf(fd))) return Failed(*failure);
  const OpenFile* file = FileOf(fd);
  if (file == nullptr) return Failed(6);
  if (g_test->locked_elsewhere.contains(file->name)) return Failed(31, Reason::kLocked);
  return 0;
}

uint8_t Create(const char* name_text, FileHandle world, FileHandle* fd) {
  const std::string name = name_text;
  *fd = kNoFile;
  if (auto failure = Begin(FileOp::kCreate, name)) return Failed(*failure);
  // Creating empties the file, so the name of the open world file is refused before anything is
  // touched.
  if (FileOf(world) != nullptr && FileOf(world)->name == name) return Failed(5);
  g_test->files[name].clear();
  Touch(name);
  *fd = NewFile(name, true);
  return 0;
}

uint8_t ReadAt(OpenFile& file, int64_t offset, std::span<uint8_t> into, size_t* got) {
  const Bytes& bytes = g_test->files[file.name];
  *got = 0;
  if (offset < 0) return Failed(31);
  // Reading at or past the end succeeds with no bytes, which is how a caller learns of the end.
  if (offset >= static_cast<int64_t>(bytes.size())) return 0;
  // The least of three limits decides. At offset 90 of a 100-byte file, a request for 32 bytes
  // gets 10, or 4 if read_chunk is 4; a small read_chunk makes callers meet short reads.
  const size_t left = bytes.size() - static_cast<size_t>(offset);
  *got = std::min({into.size(), left, g_test->read_chunk});
  std::memcpy(into.data(), bytes.data() + offset, *got);
  return 0;
}

uint8_t Read(FileHandle fd, std::span<uint8_t> into, size_t* got) {
  *got = 0;
  OpenFile* file = FileOf(fd);
  std::optional<Failure> failure = Begin(FileOp::kRead, NameOf(fd), 0, into.size());
  if (failure && failure->kind == Failure::kError) return Failed(*failure);
  if (file == nullptr) return Failed(6);
  // An injected failure that is not an error gives no bytes and no error, which looks like the end
  // of the file.
  if (failure) return 0;
  const uint8_t result = ReadAt(*file, file->position, into, got);
  file->position += static_cast<int64_t>(*got);
  Done(*got);
  return result;
}

// A read of input that a signal ends, as the platforms' own do: the flag
// raised while the read runs ends it too.
uint8_t ReadInput(FileHandle fd, std::span<uint8_t> into, size_t* got) {
  *got = 0;
  // A flag that is already up ends the read before Begin, so no operation is logged for it.
  if (g_user_break.load() || g_os_interrupt.load()) return Failed(31, Reason::kInterrupted);
  const uint8_t result = Read(fd, into, got);
  // Begin may have raised a flag during the read. The bytes are then withheld, although the file's
  // position has moved past them.
  if (g_user_break.load() || g_os_interrupt.load()) {
    *got = 0;
    return Failed(31, Reason::kInterrupted);
  }
  return result;
}

uint8_t CreateRegular(const char* name, FileHandle world, FileHandle* fd) {
  *fd = kNoFile;
  if (g_test->folders.contains(name) || g_test->fifos.contains(name)) {
    if (auto failure = Begin(FileOp::kCreate, name)) return Failed(*failure);
    return Failed(5,
                  g_test->folders.contains(name) ? Reason::kIsDirectory : Reason::kNotRegularFile);
  }
  return Create(name, world, fd);
}

uint8_t ReadAtEntry(FileHandle fd, int64_t offset, std::span<uint8_t> into, size_t* got) {
  *got = 0;
  OpenFile* file = FileOf(fd);
  std::optional<Failure> failure = Begin(FileOp::kReadAt, NameOf(fd), offset, into.size());
  if (failure && failure->kind == Failure::kError) return Failed(*failure);
  if (file == nullptr) return Failed(6);
  if (failure) return 0;
  const uint8_t result = ReadAt(*file, offset, into, got);
  Done(*got);
  return result;
}

uint8_t WriteAt(OpenFile& file, int64_t offset, std::span<const uint8_t> bytes) {
  if (!file.writable) return Failed(5);
  // Has to come before the contents change, as it copies them as they are now.
  MarkUnsynced(file.name);
  Touch(file.name);
  Bytes& contents = g_test->files[file.name];
  // A write past the end lengthens the file: 4 bytes at offset 20 of a 10-byte file make it 24
  // bytes long, with zeros in between.
  const size_t end = static_cast<size_t>(offset) + bytes.size();
  // Nothing written leaves the file as long as it was, as on every system.
  if (contents.size() < end && !bytes.empty()) contents.resize(end);
  std::memcpy(contents.data() + offset, bytes.data(), bytes.size());
  return 0;
}

// A short write stores half of what it was given and reports the full disk.
// A store never makes the file longer: what lies past the file's end, cut
// short since its view was mapped, fails as a page past the end does.
uint8_t WriteEntry(FileOp op, FileHandle fd, int64_t offset, std::span<const uint8_t> bytes) {
  OpenFile* file = FileOf(fd);
  std::optional<Failure> failure = Begin(op, NameOf(fd), offset, bytes.size());
  if (failure && failure->kind == Failure::kError) return Failed(*failure);
  if (file == nullptr) return Failed(6);
  bool past_end = false;
  if (op == FileOp::kStore) {
    const auto length = static_cast<int64_t>(g_test->files[file->name].size());
    // Only the part inside the file is kept. A store of 8 bytes at 96 in a file of 100 writes 4
    // and then answers 162; one that starts past the end writes nothing.
    if (offset + static_cast<int64_t>(bytes.size()) > length) {
      past_end = true;
      bytes = bytes.first(static_cast<size_t>(std::max<int64_t>(length - offset, 0)));
    }
  }
  const bool cut =
      g_test->torn && static_cast<int>(g_test->log.size()) - 1 == g_test->crash_after_op;
  // Half is rounded down: of 5 bytes 2 are stored, of a single byte none.
  if (failure || cut) bytes = bytes.first(bytes.size() / 2);
  if (cut) {
    // Torn: what reached the disk stays there.
    WriteAt(*file, op == FileOp::kWrite ? file->position : offset, bytes);
    // With the record gone, Reboot takes the file as it stands, torn half included, instead of
    // going back to the last sync.
    g_test->unsynced.erase(file->name);
    // Thrown within the operation itself; waiting for the next Begin would let the tool see an
    // answer to the torn write.
    throw Crash{};
  }
  const uint8_t result = WriteAt(*file, op == FileOp::kWrite ? file->position : offset, bytes);
  // Moves by what was stored, not by what was asked, so the next write goes on right after the
  // stored half.
  if (op == FileOp::kWrite) file->position += static_cast<int64_t>(bytes.size());
  if (result == 0) Done(bytes.size());
  if (past_end) return Failed(162, Reason::kInputOutput);
  return failure ? Failed(101) : result;
}

uint8_t Write(FileHandle fd, std::span<const uint8_t> bytes) {
  return WriteEntry(FileOp::kWrite, fd, 0, bytes);
}

uint8_t WriteAtEntry(FileHandle fd, int64_t offset, std::span<const uint8_t> bytes) {
  return WriteEntry(FileOp::kWriteAt, fd, offset, bytes);
}

// A view is the file's bytes themselves: a store is a write that never
// makes the file longer, and fails, as a page past the file's end does,
// where another program cut the file short since the view was mapped.
uint8_t MapView(FileHandle fd, int64_t offset, size_t size, FileView* view) {
  *view = {};
  if (auto failure = Begin(FileOp::kMapView, NameOf(fd), offset, size)) return Failed(*failure);
  OpenFile* file = FileOf(fd);
  if (file == nullptr) return Failed(6);
  if (!file->writable) return Failed(5);
  const auto length = static_cast<int64_t>(g_test->files[file->name].size());
  // The view must start on the alignment, hold at least one byte and lie wholly inside the file as
  // it is now. The file may still be cut short later, which WriteEntry checks at each store.
  if (offset < 0 || offset % kViewAlignment != 0 || size == 0 ||
      offset + static_cast<int64_t>(size) > length) {
    return Failed(31);
  }
  // The bytes are never touched through the pointer; it only marks the view.
  static uint8_t mark;
  *view = {&mark, offset, size, fd.value};
  return 0;
}

uint8_t Store(const FileView& view, int64_t offset, std::span<const uint8_t> bytes) {
  // MapView put the file handle's value into mapping, so a store finds its file from the view
  // alone.
  const FileHandle fd{view.mapping};
  // Offsets count from the start of the file, not of the view. A view of 4096 bytes at offset 0
  // takes 3 bytes at 4093 but not at 4094.
  const bool inside =
      view.bytes != nullptr && offset >= view.offset &&
      offset + static_cast<int64_t>(bytes.size()) <= view.offset + static_cast<int64_t>(view.size);
  if (!inside) {
    // Called to log the store and for its crash and signal settings; an injected failure is passed
    // over, as the answer is 31 in any case.
    Begin(FileOp::kStore, NameOf(fd), offset, bytes.size());
    return Failed(31);
  }
  return WriteEntry(FileOp::kStore, fd, offset, bytes);
}

uint8_t UnmapView(FileHandle fd, FileView* view) {
  // Read before the view is cleared. The view is cleared even when the operation is made to fail,
  // so it cannot be used again, and unmapping it a second time answers 31.
  const bool mapped = view->bytes != nullptr;
  *view = {};
  if (auto failure = Begin(FileOp::kUnmapView, NameOf(fd))) return Failed(*failure);
  return mapped ? 0 : Failed(31);
}

uint8_t Size(FileHandle fd, int64_t* bytes) {
  *bytes = 0;
  if (auto failure = Begin(FileOp::kSize, NameOf(fd))) return Failed(*failure);
  OpenFile* file = FileOf(fd);
  if (file == nullptr) return Failed(6);
  *bytes = static_cast<int64_t>(g_test->files[file->name].size());
  return 0;
}

uint8_t Sync(FileHandle fd) {
  if (auto failure = Begin(FileOp::kSync, NameOf(fd))) return Failed(*failure);
  if (FileOf(fd) == nullptr) return Failed(6);
  // Without a record, the present contents are the ones that survive a crash.
  g_test->unsynced.erase(NameOf(fd));
  return 0;
}

uint8_t Close(FileHandle fd) {
  // An injected failure returns before the file is marked closed, so the handle stays usable in
  // this model.
  if (auto failure = Begin(FileOp::kClose, NameOf(fd))) return Failed(*failure);
  OpenFile* file = FileOf(fd);
  if (file == nullptr) return Failed(6);
  file->open = false;
  return 0;
}

// Counts calls of WriteConsole from 0, not line ends in the text.
int g_console_lines = 0;

void WriteConsole(std::string_view text) {
  // The text that comes with the break is still kept; the tool sees the flag only afterwards.
  if (g_console_lines++ == g_test->user_break_at_console_line) g_user_break = true;
  g_test->console.append(text);
}

void InstallPlatform() {
  g_platform = Platform{
      .open = Open,
      .create = Create,
      .open_regular = OpenRegular,
      .open_unlinked = OpenUnlinked,
      .create_new = CreateNew,
      .remove = Remove,
      .rename = Rename,
      .rename_new = RenameNew,
      .final_name = FinalName,
      .user = [] { return g_test->user; },
      .sync_folder = SyncFolder,
      .describe = Describe,
      .describe_name = DescribeName,
      .lock = Lock,
      .read = Read,
      .read_at = ReadAtEntry,
      .standard_input = [] { return NewFile(kStandardInput, false); },
      .read_input = ReadInput,
      .create_regular = CreateRegular,
      .write = Write,
      .write_at = WriteAtEntry,
      .size = Size,
      .map_view = MapView,
      .store = Store,
      .unmap_view = UnmapView,
      .sync = Sync,
      .close = Close,
      .last_failure = [] { return g_last_failure; },
      .install_signals = [] {},
      .has_coprocessor = [] { return g_test->coprocessor; },
      .console_setup = [] {},
      .console_write = WriteConsole,
      .discard_typed_keys = [] { ++g_test->keys_discarded; },
      .stdout_write =
          [](std::string_view text) {
            // Writes to standard output are not logged operations, so fail_at cannot reach them
            // and they have a failure of their own. While it is set, each write is refused and
            // none of its text is kept.
            if (g_test->standard_output_error != 0) {
              Failure failure = g_test->standard_output_failure;
              failure.error = g_test->standard_output_error;
              return Failed(failure);
            }
            g_test->standard_output.append(text);
            return uint8_t{0};
          },
      .stderr_write =
          [](std::string_view text) {
            g_test->standard_error.append(text);
            return uint8_t{0};
          },
      .exit = [](int code) { throw ToolExit{code}; },
  };
}

}  // namespace

const char* FileOpName(FileOp op) {
  static constexpr const char* kNames[] = {
      "open",        "create",   "read",          "read_at",    "write",      "write_at",
      "size",        "sync",     "close",         "create_new", "remove",     "rename",
      "sync_folder", "describe", "describe_name", "lock",       "rename_new", "final_name",
      "map_view",    "store",    "unmap_view"};
  // The value of the operation is the index, so the names must stand in the order of FileOp, and a
  // new operation needs its name at the same place.
  return kNames[static_cast<int>(op)];
}

RunResult RunInProcess(TestPlatform& platform, ToolRun tool, std::vector<std::string> args) {
  // The log and the kept output are not cleared here: a second run on the same platform numbers
  // its operations on from where the first one stopped.
  g_test = &platform;
  g_fds.clear();
  g_console_lines = 0;
  g_last_failure = {};
  ResetRun();
  InstallPlatform();
  args.insert(args.begin(), "tool");
  std::vector<const char*> argv;
  // These pointers lead into the strings of args, which must not change from here on; that is why
  // "tool" is put in front before the loop.
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  // Stays -1 when the tool returns without calling exit, which sets such a return apart from an
  // exit with 0.
  int code = -1;
  try {
    tool(argv);
  } catch (const ToolExit& exit) {
    code = exit.code;
  } catch (const Crash&) {
    code = kCrashed;
  }
  g_test = nullptr;
  return {code, platform.console, platform.standard_output};
}

void Reboot(TestPlatform& platform, const std::set<std::string>& kept) {
  for (const auto& [name, synced] : platform.unsynced) {
    // Files named in `kept` are taken to have reached the disk without a sync and keep their last
    // contents; the others go back to the recorded bytes. A file removed before the crash is not
    // brought back.
    if (platform.files.contains(name) && !kept.contains(name)) platform.files[name] = synced;
  }
  platform.unsynced.clear();
  // Every cut, failure and signal setting is turned off, so the next run on this disk goes through
  // undisturbed.
  platform.crash_after_op = -1;
  platform.torn = false;
  platform.fail_at = platform.user_break_at_op = platform.interruption_at_op = -1;
  platform.before_op = nullptr;
}
