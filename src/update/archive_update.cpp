#include "update/archive_update.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <optional>
#include <set>
#include <tuple>
#include <unordered_set>
#include <utility>

#include "archive/archive_format.h"
#include "archive/entry_table.h"
#include "common/ordered_work.h"
#include "naming/name_policy.h"
#include "pack/archive_writer.h"
#include "text/components.h"
#include "update/update_parts.h"

namespace datrepack {
namespace {

using Kind = Outcome::Kind;
using update::kInFlightBudget;
using update::kPieceBytes;

using IdentityKey = std::pair<std::uint64_t, std::uint64_t>;
IdentityKey keyOf(const platform::FileIdentity& identity) {
  return {identity.device, identity.node};
}

// The files the rows already name. A file is named by a row when it is the file that row was
// compared with, whatever path reached it (a name in another case on Windows, a link); and a
// file put in place under a row's name since that row was compared (renamed over it) is
// another file by then, and still the row's: the rows' names, made only when some file is not
// named by identity.
class RowFiles {
 public:
  explicit RowFiles(const std::string& folder) : folder_(folder) {}

  void addRow(const platform::FileIdentity& identity, const std::string& systemName) {
    if (identity.valid) identities_.insert(keyOf(identity));
    if (!systemName.empty()) systemNames_.push_back(&systemName);
  }

  bool hasIdentity(const platform::FileIdentity& identity) const {
    return identity.valid && identities_.count(keyOf(identity)) > 0;
  }

  // Whether `path`, under the folder, is some row's name.
  bool hasName(const std::string& path) {
    if (path.size() <= folder_.size() || path.compare(0, folder_.size(), folder_) != 0) {
      return false;
    }
    if (!namesMade_) {
      namesMade_ = true;
      for (const std::string* systemName : systemNames_) {
        std::string name = *systemName;
        std::replace(name.begin(), name.end(), platform::pathSeparator(), '/');
        names_.insert(std::move(name));
      }
    }
    return names_.count(path.substr(folder_.size() + 1)) > 0;
  }

 private:
  const std::string& folder_;
  std::set<IdentityKey> identities_;
  std::vector<const std::string*> systemNames_;
  std::unordered_set<std::string> names_;
  bool namesMade_ = false;
};

}  // namespace

ArchiveUpdate::ArchiveUpdate()
    : makeCoder_([] { return std::make_unique<LiteralCoder>(); }),
      threads_(platform::usableProcessors()) {}

ArchiveUpdate::~ArchiveUpdate() = default;

void ArchiveUpdate::setCoder(std::function<std::unique_ptr<EntryCoder>()> makeCoder) {
  makeCoder_ = std::move(makeCoder);
}

Outcome ArchiveUpdate::open(const platform::Folder& base, const std::string& path) {
  path_ = path;
  reader_ = std::make_unique<ArchiveReader>();
  const Outcome opened = reader_->open(base, path);
  if (opened.kind == Kind::kDone) {
    original_ = reader_->entries();
    entries_ = original_;
    names_.reserve(entries_.size());
    for (std::size_t row = 0; row < entries_.size(); ++row) {
      names_.emplace_back(reader_->name(static_cast<std::int64_t>(row)));
    }
    originalCount_ = reader_->count();
    tableOffset_ = reader_->tableOffset();
    tableEnd_ = reader_->tableEnd();
    fileSize_ = reader_->fileSize();
    identity_ = base.identify(path);
  } else {
    reader_.reset();
  }
  return opened;
}

std::optional<platform::Source> ArchiveUpdate::openRowFile(const std::string& name, RowPlan& plan,
                                                           bool& unreadable) const {
  // A name that extraction refuses has no file in the folder, as extraction made none.
  std::optional<platform::Source> file;
  if (!isSafeEntryName(name) || !naming::systemNameFor(name, plan.systemName)) return file;
  platform::FileInfo info;
  // Opened without waiting and taken only when it is a plain file: a FIFO standing there
  // would otherwise wait for a writer for ever.
  platform::Source source(folder_, plan.systemName, &info, true);
  if (source.isOpen()) {
    if (info.identity == identity_) {
      // The archive itself is never taken for a file of its rows.
    } else if (info.plain) {
      file.emplace(std::move(source));
      plan.identity = info.identity;
      plan.size = info.size;
    } else {
      unreadable = true;  // a device or a pipe, never read as a row's file
    }
  } else if (const platform::FileIdentity there = folder_.identify(plan.systemName);
             there.valid && !folder_.isFolder(plan.systemName)) {
    // A FIFO or device, or a file that cannot be opened: reported with the row, which
    // keeps it from being reported again as a file that no row names.
    unreadable = true;
    plan.identity = there;
    plan.error = source.error();
  }
  return file;
}

ArchiveUpdate::RowPlan ArchiveUpdate::examineRow(BitReader& bits, std::vector<std::uint8_t>& buffer,
                                                 std::int32_t row) const {
  const EntryRecord& entry = entries_[static_cast<std::size_t>(row)];
  const std::string& name = names_[static_cast<std::size_t>(row)];
  RowPlan plan;
  bool unreadable = false;
  // An excluded row is decoded for its span alone, its file never opened.
  std::optional<platform::Source> file;
  if (!excluded_ || !excluded_(name, {})) file = openRowFile(name, plan, unreadable);
  // The entry is decoded whatever the file: for its span, which the layout needs, and to tell
  // a damaged entry. Its bytes are compared only with a file of its size.
  bool same = file.has_value() && plan.size == entry.size;
  bool readFailed = false;
  std::int64_t at = 0;
  if (buffer.size() < kPieceBytes) buffer.resize(kPieceBytes);
  const Outcome decoded =
      reader_->decodeTo(bits, row, [&](const std::uint8_t* data, std::size_t size) {
        if (!same) return;
        for (std::size_t done = 0; done < size && same;) {
          const std::size_t want = std::min(size - done, kPieceBytes);
          if (file->readAt(at, buffer.data(), want, &readFailed) != want ||
              std::memcmp(buffer.data(), data + done, want) != 0) {
            same = false;
          }
          at += static_cast<std::int64_t>(want);
          done += want;
        }
      });
  plan.damaged = decoded.kind == Kind::kDamaged;
  plan.span = plan.damaged ? 0 : decoded.count;
  if (readFailed || unreadable) {
    plan.fate = Kind::kOpenFailed;
  } else if (!file) {
    plan.fate = plan.damaged ? Kind::kDamaged : Kind::kNoFile;
  } else if (plan.size > format::kMaxArchiveBytes) {
    plan.fate = Kind::kSizeLimit;
  } else {
    plan.fate = same && !plan.damaged ? Kind::kUnchanged : Kind::kReplaced;
  }
  return plan;
}

void ArchiveUpdate::examineRows(const Reporter& report) {
  const std::size_t total = entries_.size();
  rows_.clear();
  rows_.reserve(total);
  std::vector<std::unique_ptr<BitReader>> readers(static_cast<std::size_t>(std::max(threads_, 1)));
  std::vector<std::vector<std::uint8_t>> buffers(readers.size());
  auto examine = [&](int worker, std::size_t row) {
    auto& bits = readers[static_cast<std::size_t>(worker)];
    if (bits == nullptr) bits = reader_->makeBits();
    return examineRow(*bits, buffers[static_cast<std::size_t>(worker)],
                      static_cast<std::int32_t>(row));
  };
  // Each result is small, so every row may be examined ahead.
  std::optional<OrderedWork<RowPlan>> ahead;
  if (threads_ > 1 && total > 1) {
    ahead.emplace(
        threads_, total, examine, [](std::size_t) { return std::uint64_t{0}; }, kInFlightBudget);
  }
  for (std::size_t row = 0; row < total; ++row) {
    const auto index = static_cast<std::int64_t>(row);
    report(Outcome::begin(index, index + 1));
    rows_.push_back(ahead ? ahead->take(row) : examine(0, row));
  }
  ahead.reset();
  settleSharedFiles();
  for (std::size_t row = 0; row < total; ++row) {
    const auto index = static_cast<std::int64_t>(row);
    const RowPlan& plan = rows_[row];
    switch (plan.fate) {
      case Kind::kUnchanged:
        ++summary_.unchanged;
        break;
      case Kind::kNoFile:
        ++summary_.noFile;
        break;
      case Kind::kReplaced:
        ++summary_.replaced;
        break;
      case Kind::kDamaged:
        ++summary_.damaged;
        break;
      default:
        ++summary_.unreadable;
        break;
    }
    report(Outcome::ofIndex(plan.fate, index, plan.error));
    if (plan.sharesFile) report(Outcome::ofIndex(Kind::kSharesFile, index));
  }
}

void ArchiveUpdate::settleSharedFiles() {
  std::vector<std::uint32_t> compared;
  for (std::size_t row = 0; row < rows_.size(); ++row) {
    const RowPlan& plan = rows_[row];
    if (plan.identity.valid && (plan.fate == Kind::kUnchanged || plan.fate == Kind::kReplaced)) {
      compared.push_back(static_cast<std::uint32_t>(row));
    }
  }
  auto key = [&](std::uint32_t row) {
    const platform::FileIdentity& identity = rows_[row].identity;
    return std::tuple(identity.device, identity.node, row);
  };
  std::sort(compared.begin(), compared.end(),
            [&](std::uint32_t a, std::uint32_t b) { return key(a) < key(b); });
  for (std::size_t first = 0; first < compared.size();) {
    std::size_t end = first + 1;
    while (end < compared.size() &&
           rows_[compared[end]].identity == rows_[compared[first]].identity) {
      ++end;
    }
    if (end - first > 1) {
      // Extraction left the last row's bytes in the file. A file that holds some row's bytes
      // is as extracted, and every row stays; one that holds none was edited, and only the
      // last row takes it, as extracting again would give that row's file.
      bool holdsOne = false;
      for (std::size_t k = first; k < end; ++k) {
        holdsOne = holdsOne || rows_[compared[k]].fate == Kind::kUnchanged;
      }
      for (std::size_t k = first; k < end; ++k) {
        RowPlan& plan = rows_[compared[k]];
        if (holdsOne || k + 1 < end) {
          if (plan.fate == Kind::kReplaced && !plan.damaged) plan.fate = Kind::kUnchanged;
        } else {
          plan.sharesFile = true;
        }
      }
    }
    first = end;
  }
}

void ArchiveUpdate::planAdded(const ArchiveWriter& collected,
                              const std::vector<std::pair<Outcome, std::size_t>>& refused,
                              const platform::Folder& base, const std::string& folder,
                              const platform::FileIdentity& target, const Reporter& report) {
  RowFiles rowFiles(folder);
  for (const RowPlan& plan : rows_) rowFiles.addRow(plan.identity, plan.systemName);
  // The file that the result replaces is left out, and the user hears of it.
  auto isTarget = [&](const platform::FileIdentity& identity, const std::string& path) {
    if (!(identity == target)) return false;
    if (identity.names != 1) report(Outcome::ofPath(Kind::kIsTheArchive, path));
    return true;
  };
  auto leaveOut = [&](const std::string& path) {
    ++summary_.notInArchive;
    report(Outcome::ofPath(Kind::kNotInArchive, path));
  };
  // Refused files are told where collection met them, among the others.
  std::size_t nextRefused = 0;
  auto tellRefused = [&](std::size_t before) {
    for (; nextRefused < refused.size() && refused[nextRefused].second <= before; ++nextRefused) {
      const Outcome& outcome = refused[nextRefused].first;
      if (outcome.kind == Kind::kIsTheArchive) {
        report(outcome);
        continue;
      }
      if (rowFiles.hasIdentity(base.identify(outcome.path))) continue;
      if (excluded_ && excluded_({}, outcome.path)) continue;
      if (add_ || outcome.kind == Kind::kOpenFailed) {
        // A FIFO, a device or a file that cannot be opened is reported as packing reports it.
        ++summary_.notAdded;
        report(outcome);
      } else {
        leaveOut(outcome.path);
      }
    }
  };
  const std::vector<SourceItem>& items = collected.items();
  for (std::size_t k = 0; k < items.size(); ++k) {
    tellRefused(k);
    const SourceItem& item = items[k];
    if (excluded_ && excluded_(item.name, item.path)) continue;
    const platform::FileIdentity identity = item.folder->identify(item.path);
    if (rowFiles.hasIdentity(identity) || isTarget(identity, item.path) ||
        rowFiles.hasName(item.path)) {
      continue;
    }
    if (add_) {
      added_.push_back({item});
    } else {
      leaveOut(item.path);
    }
  }
  tellRefused(items.size());
}

Outcome ArchiveUpdate::write(const platform::Folder& base, const std::string& folder,
                             const std::string& target, const Reporter& report) {
  if (reader_ == nullptr) return Outcome::ofPath(Kind::kOpenFailed, path_);
  summary_ = {};
  // A worker holds the row's file it compares or codes; the update holds the archive, the
  // folders and the temporary file.
  threads_ = platform::threadsForOpenFiles(threads_, 2, 6);
  int error = 0;
  folder_ = platform::Folder::open(base, folder, &error);
  if (!folder_.valid()) return Outcome::ofPath(Kind::kListFailed, folder, error);
  // The temporary file goes beside the target, so that one rename puts it in place.
  const std::size_t separator = text::lastSeparator(target);
  platform::Folder parent;
  if (separator != text::kNoSeparator) {
    parent = platform::Folder::open(base, target.substr(0, separator), &error);
    if (!parent.valid()) return Outcome::ofPath(Kind::kCreateFailed, target, error);
  }
  const platform::Folder& targetFolder = parent.valid() ? parent : base;
  const std::string name(text::lastComponent(target));
  if (name.empty() || targetFolder.isFolder(name)) {
    return Outcome::ofPath(Kind::kCreateFailed, target);
  }
  // A link at the target is replaced, not what it leads to: that file is the folder's as any.
  const platform::FileIdentity targetIdentity = targetFolder.identifyItself(name);
  try {
    // The folder is listed first, so that one that cannot be listed costs no decoding.
    ArchiveWriter collector;
    collector.setKeepFolders(keepFolders_);
    std::vector<std::pair<Outcome, std::size_t>> refused;
    const Outcome collected = collector.collect(
        base, folder,
        [&](const Outcome& outcome) {
          if (outcome.kind == Kind::kSizeLimit || outcome.kind == Kind::kNameRefused ||
              outcome.kind == Kind::kOpenFailed || outcome.kind == Kind::kIsTheArchive) {
            refused.emplace_back(outcome, collector.items().size());
          }
        },
        identity_);
    if (collected.kind != Kind::kDone) return collected;
    examineRows(report);
    planAdded(collector, refused, base, folder, targetIdentity, report);
    const bool changed = summary_.replaced > 0 || !added_.empty();
    // Nothing to change in the archive itself: it stays, not even rewritten.
    if (!changed && targetIdentity == identity_) return Outcome::ofPath(Kind::kDone, target);
    return writeArchive(targetFolder, name, target, changed, report);
  } catch (const std::bad_alloc&) {
    return Outcome::ofPath(Kind::kOutOfMemory, target);
  }
}

Outcome ArchiveUpdate::writeArchive(const platform::Folder& folder, const std::string& name,
                                    const std::string& target, bool changed,
                                    const Reporter& report) {
  // Whatever goes wrong from here on, the temporary file goes and the target stays as it was.
  platform::TempFile file(folder);
  if (!file.isOpen()) return Outcome::ofPath(Kind::kCreateFailed, target, file.error());
  Output output(file, target);
  {
    const std::shared_ptr<const platform::Source> source = reader_->source();
    const Outcome written =
        changed ? writeChanged(output, file, *source, target, report)
                : (output.copy(*source, 0, fileSize_, path_) ? Outcome::ofPath(Kind::kDone, target)
                                                             : output.failure());
    if (written.kind != Kind::kDone) return written;
  }
  if (!output.flush()) return output.failure();
  // The archive is closed before its name may be taken by the new one.
  reader_.reset();
  switch (file.commit(name, true)) {
    case platform::TempFile::Commit::kDone:
      return Outcome::ofPath(Kind::kDone, target);
    case platform::TempFile::Commit::kWriteFailed:
      return Outcome::ofPath(Kind::kWriteFailed, target, file.error());
    case platform::TempFile::Commit::kReplaceFailed:
      break;
  }
  return Outcome::ofPath(Kind::kCreateFailed, target, file.error());
}

Outcome ArchiveUpdate::writeChanged(Output& output, platform::TempFile& file,
                                    const platform::Source& source, const std::string& target,
                                    const Reporter& report) {
  // The header as it was, rewritten at the end if its fields change.
  std::uint8_t header[format::kDataStart] = {};
  const auto kept = static_cast<std::size_t>(std::min<std::int64_t>(fileSize_, sizeof header));
  if (source.readAt(0, header, kept) != kept) return Outcome::ofPath(Kind::kOpenFailed, path_);
  if (!output.append(header, sizeof header)) return output.failure();
  if (!writePieces(output, source, layout(), report)) return output.failure();
  report(Outcome::ofStep(Kind::kTableBegins));
  if (!writeTable(output, source) || !output.flush()) return output.failure();
  if (static_cast<std::int64_t>(entries_.size()) != originalCount_ ||
      newTableOffset_ != tableOffset_ || fileSize_ < format::kDataStart) {
    const auto fresh = table::encodeHeader(
        {static_cast<std::int32_t>(entries_.size()), static_cast<std::int32_t>(newTableOffset_)});
    if (!file.writeAt(0, fresh.data(), fresh.size())) {
      return Outcome::ofPath(Kind::kWriteFailed, target, file.error());
    }
  }
  return Outcome::ofPath(Kind::kDone, target);
}

}  // namespace datrepack
