/*
 * Packs collected files into a new archive by way of a temporary file. write opens that file in
 * the target's folder, has a store put the items' data into it, appends the table and fills in the
 * header last, since the row count and table offset are known only then. The commit gives the file
 * its final name. The setters choose the coder factory that write hands to the store, so they have
 * to be called before it.
 */
#include "pack/archive_writer.h"

#include <new>
#include <optional>
#include <utility>

#include "archive/entry_table.h"
#include "bitstream/bit_writer.h"
#include "pack/ordered_store.h"
#include "pack/windowed_store.h"
#include "text/components.h"

namespace datrepack {
namespace {

using Kind = Outcome::Kind;

}  // namespace

// coder_ is made by calling makeCoder_, which works because the class declares makeCoder_ first:
// members are initialized in declaration order.
ArchiveWriter::ArchiveWriter()
    : makeCoder_([] { return std::make_unique<LiteralCoder>(); }),
      coder_(makeCoder_()),
      threads_(platform::usableProcessors()) {}

void ArchiveWriter::setLevel(CompressionLevel level) {
  if (level == CompressionLevel::kStore) {
    makeCoder_ = [] { return std::make_unique<LiteralCoder>(); };
  } else {
    makeCoder_ = [level] { return std::make_unique<EntryEncoder>(level); };
  }
  coder_ = makeCoder_();
  // Has to agree with the factory above, as the store setup receives both.
  literalCoder_ = level == CompressionLevel::kStore;
}

void ArchiveWriter::setCoder(std::function<std::unique_ptr<EntryCoder>()> makeCoder) {
  makeCoder_ = std::move(makeCoder);
  coder_ = makeCoder_();
  // Set even if the given factory makes a LiteralCoder, so a coder set here is never treated as
  // literal.
  literalCoder_ = false;
}

Outcome ArchiveWriter::collect(const platform::Folder& base, const std::string& folder,
                               const Reporter& report, const platform::FileIdentity& skip) {
  return collection_.collect(base, folder, report, skip, threads_, everyThread_);
}

Outcome ArchiveWriter::write(const platform::Folder& base, const std::string& path,
                             const Reporter& report) {
  // The temporary file goes beside the target, so that one rename puts it in place.
  const std::size_t separator = text::lastSeparator(path);
  platform::Folder parent;
  int error = 0;
  if (separator != text::kNoSeparator) {
    parent = platform::Folder::open(base, path.substr(0, separator), &error);
    if (!parent.valid()) return Outcome::ofPath(Kind::kCreateFailed, path, error);
  }
  // For "out/new.dat" this is the folder "out" and the name is "new.dat"; a path without a
  // separator goes straight into base.
  const platform::Folder& folder = parent.valid() ? parent : base;
  const std::string name(text::lastComponent(path));
  // Found out now, before any data is packed, not at the commit.
  if (folder.isFolder(name)) return Outcome::ofPath(Kind::kCreateFailed, path);
  // Whatever goes wrong from here on, the temporary file goes and the target stays as it was.
  pack::ArchiveOutput output(platform::TempFile(folder), path);
  platform::TempFile& archive = output.file();
  if (!archive.isOpen()) return output.outcome(Kind::kCreateFailed, archive.error());
  // A worker holds the file it stores and, for a large one, the temporary file it is coded into.
  const int threads = platform::threadsForOpenFiles(threads_, 3, 4);
  pack::StoreSetup setup{items_, output, folder, makeCoder_, literalCoder_, threads, everyThread_};
  // The optional lets the streamer be built inside the try block yet outlive it, since the stores
  // made below are given a reference to it.
  std::optional<pack::Streamer> streamer;
  try {
    streamer.emplace(setup, *coder_);
    output.begin();
  } catch (const std::bad_alloc&) {
    return output.outcome(Kind::kOutOfMemory);
  }
  // A null plan means that windows are not used for this run, and the ordered store takes over.
  std::unique_ptr<pack::ItemStore> store = pack::planWindowedStore(setup, *streamer);
  if (store != nullptr) windowed_ = true;
  if (store == nullptr) store = pack::makeOrderedStore(setup, *streamer);
  if (!store->store(report)) return output.failure();
  store.reset();
  report(Outcome::ofStep(Kind::kTableBegins));
  // Counts the rows written, which can be fewer than the items: one that was not stored gets no
  // row.
  std::int32_t rows = 0;
  if (!writeTable(output, rows)) return output.failure();
  const auto header = table::encodeHeader({rows, tableOffset_});
  // Goes to offset 0, ahead of data already written, so it uses writeAt and not the output's
  // append.
  if (!archive.writeAt(0, header.data(), header.size())) {
    return output.outcome(Kind::kWriteFailed, archive.error());
  }
  switch (archive.commit(name, true)) {
    case platform::TempFile::Commit::kDone:
      return Outcome::ofPath(Kind::kDone, path);
    case platform::TempFile::Commit::kWriteFailed:
      return output.outcome(Kind::kWriteFailed, archive.error());
    case platform::TempFile::Commit::kReplaceFailed:
      // A failed replacement is reported as kCreateFailed, with the archive's error, by the return
      // after the switch.
      break;
  }
  return output.outcome(Kind::kCreateFailed, archive.error());
}

bool ArchiveWriter::writeTable(pack::ArchiveOutput& output, std::int32_t& rows) {
  // Taken before anything of the table is appended, so it is the offset where the data ends and
  // the table starts.
  tableOffset_ = static_cast<std::int32_t>(output.position());
  std::vector<std::uint8_t> table;
  try {
    BitWriter bits(table);
    for (const SourceItem& item : items_) {
      if (!item.stored) continue;
      table::writeRow(bits, item.row, item.name);
      ++rows;
    }
    // Must come before the table's size is read, or bits still held by the writer would be
    // missing.
    bits.flush();
  } catch (const std::bad_alloc&) {
    return output.fail(Kind::kOutOfMemory);
  }
  return output.append(table.data(), table.size()) && output.flush();
}

}  // namespace datrepack
