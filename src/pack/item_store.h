// The stores of packing: how the items' data reaches the archive between its header and its
// table. Two stores stand behind one interface: the store in table order (ordered_store.h),
// which codes ahead on workers and streams what it cannot hold, and the store into windows
// (windowed_store.h), which puts literal codes straight at their planned places. Whichever
// runs, the archive's bytes are the same. What both build on is here: the archive being
// written, the coding of one file, and the calling thread's streaming of one item.
#ifndef DATREPACK_PACK_ITEM_STORE_H_
#define DATREPACK_PACK_ITEM_STORE_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "archive/entry_coding.h"
#include "common/outcome.h"
#include "pack/source_item.h"
#include "platform/platform.h"

namespace datrepack::pack {

using CoderMaker = std::function<std::unique_ptr<EntryCoder>()>;

// What became of one item: stored with its row, left out (reported), or the archive failed.
enum class Stored { kDone, kLeftOut, kArchiveFailed };

// The archive being written: its temporary file, the position of its next byte, the small
// pieces gathered for one large write, and what ended it when something did.
class ArchiveOutput {
 public:
  ArchiveOutput(platform::TempFile file, std::string name)
      : file_(std::move(file)), name_(std::move(name)) {}

  platform::TempFile& file() { return file_; }
  std::int64_t position() const { return position_; }
  const Outcome& failure() const { return failure_; }
  // The outcome `kind` for the archive, with the system's `error`.
  Outcome outcome(Outcome::Kind kind, int error = 0) const {
    return Outcome::ofPath(kind, name_, error);
  }
  // Keeps `kind` as what ended the archive; returns false, for `return output.fail(...)`.
  bool fail(Outcome::Kind kind, int error = 0);

  // Stages a header of no rows, the start of an archive written in order. May throw
  // std::bad_alloc.
  void begin();
  // Appends `bytes` coded bytes, unless that would pass the size limit. Small pieces are
  // gathered first; a large one goes to the file as it is.
  bool append(const std::uint8_t* coded, std::size_t bytes);
  // Hands the gathered pieces to the file.
  bool flush();
  // Puts the staged header at the file's start, and from then on writes what is appended
  // straight at its place from `end` on, after the planned data that the windows hold.
  bool appendAfter(std::int64_t end);
  // Begins again in `file`, in order, with a fresh header; returns the file written so far.
  // May throw std::bad_alloc.
  platform::TempFile restart(platform::TempFile file);

 private:
  platform::TempFile file_;
  std::string name_;  // the archive's path, for its outcomes
  std::int64_t position_ = 0;
  bool positional_ = false;  // append() writes at position_ rather than in order
  std::vector<std::uint8_t> staged_;
  Outcome failure_;
};

// What a store works with: the items, the archive, and how files are coded.
struct StoreSetup {
  std::vector<SourceItem>& items;
  ArchiveOutput& output;
  const platform::Folder& folder;  // the archive's folder, where temporary files go
  const CoderMaker& makeCoder;     // a fresh coder for each thread that codes
  bool literalCoder;               // the coder gives literal codes, sizes known in advance
  int threads;
  bool everyThread;  // start every thread, however small the run
};

// What coding one file gave.
struct CodedFile {
  std::int64_t size = 0;
  std::uint32_t checksum = 0;
  bool readFailed = false;  // reading broke off; what came before it is coded
  bool stopped = false;     // the sink refused
  bool changed = false;     // the file's length changed while it was read: what was read is coded
};

// The one routine that codes a file: reads `source` in pieces of kPieceBytes through `input`
// and codes each into `sink`, up to `size` bytes, the length it has now (whatever it had at
// collection), or fewer when it ends sooner; a negative `size` reads it to its end. A file
// that gives fewer than `size` bytes, or is longer than that once read, changed while it was
// read.
CodedFile codeFile(const platform::Source& source, std::int64_t size, EntryCoder& coder,
                   std::uint8_t* input, CodedSink& sink);

// A worker's piece buffer, made on its first file. Not filled with zeros: a small file's
// reads touch only its first pages, and zeroing all of them cost every worker 64 page faults.
std::uint8_t* pieceBuffer(std::unique_ptr<std::uint8_t[]>& input);

// The file of `item` as it is to be read now: the one the collection opened, unless it has
// been removed since; then whatever plain file stands at its path, opened into `reopened`.
// Returns null, with the reason in `info.error`, when there is none. `info` tells its size.
const platform::Source* fileToStore(const SourceItem& item, platform::Source& reopened,
                                    platform::FileInfo& info);

// Reports kChangedWhileRead for item `index`, stored with the bytes that were read.
void reportChanged(std::size_t index, const Reporter& report);

// The workers worth starting for storing the items of `setup`.
int storeWorkers(const StoreSetup& setup);

// Stores one item at a time on the calling thread, straight into the archive at its position:
// what the stores fall back on for the items they cannot take ahead.
class Streamer {
 public:
  // Makes the buffers for `coder`, the calling thread's. May throw std::bad_alloc.
  Streamer(StoreSetup& setup, EntryCoder& coder);

  // Codes the file of item `index` (or copies its coded bytes from its archive) at the
  // archive's position, and sets its row. The file is closed once it is stored. With
  // `changed`, it is reported as changed while read (an earlier read of it met that).
  Stored store(std::size_t index, const Reporter& report, bool changed = false);
  // A buffer of kPieceBytes, for copying.
  std::vector<std::uint8_t>& buffer() { return input_; }
  EntryCoder& coder() { return coder_; }

 private:
  class Sink;
  Stored copy(std::size_t index, const Reporter& report);

  StoreSetup& setup_;
  EntryCoder& coder_;
  std::vector<std::uint8_t> input_;
  std::vector<std::uint8_t> coded_;
};

// A way of storing every item's data after the header.
class ItemStore {
 public:
  virtual ~ItemStore() = default;
  // Stores every item, setting the row of each one stored. Reports per item kBegin (`count` its
  // running number), kOpenFailed for a file that cannot be opened or read, which gets no row,
  // and kChangedWhileRead for a file whose length changed while it was read, stored with the
  // bytes read. Returns false when the archive failed; the output's failure() tells how.
  virtual bool store(const Reporter& report) = 0;
};

}  // namespace datrepack::pack

#endif  // DATREPACK_PACK_ITEM_STORE_H_
