// Outcome: what became of one step of the work, and what it concerns. The library hands
// outcomes to its caller instead of printing; the front ends turn them into console text.
#ifndef DATREPACK_COMMON_OUTCOME_H_
#define DATREPACK_COMMON_OUTCOME_H_

#include <cstdint>
#include <functional>
#include <string>
#include <utility>

namespace datrepack {

struct Outcome {
  enum class Kind {
    kDone,          // the step succeeded
    kBegin,         // progress: entry or item `index` is about to be done
    kListed,        // collection: the walk found `count` paths
    kTableBegins,   // writing: every item is stored, the entry table follows
    kNameMissing,   // no path was given
    kOpenFailed,    // a file or folder could not be opened or read
    kNotAnArchive,  // the identifier is missing
    kTableDamaged,  // the entry table cannot be read whole
    kOutOfMemory,   // memory could not be had
    kNameRefused,   // a name that would leave its folder, has no form on the other side, or is
                    // too long for a row
    kDamaged,       // an entry's data runs past the end or its row cannot be true
    // verifying: the entry decodes, but the sum of the coded bytes its data spans is not its
    // row's checksum (other writers may define the checksum otherwise)
    kChecksumDiffers,
    kKept,          // an entry's file exists and was kept as asked
    kCreateFailed,  // a file could not be created or put in place
    // extraction: a folder part of the entry's name stands as a file (or a device, a FIFO) or
    // as a link, which is left alone; `path` that part, as the system names it below the
    // destination
    kBlockedByFile,
    kBlockedByLink,
    kWriteFailed,    // a file could not be written whole
    kListFailed,     // a folder to collect cannot be listed
    kDuplicateName,  // collection: a file whose entry name an earlier file has; both are stored
    kSizeLimit,      // a file or the archive would pass the 2 GiB limit
    // Updating an archive from a folder, per row of the archive:
    kUnchanged,  // the row's file holds exactly the entry's bytes: the row stays as it was
    kNoFile,     // no file of the row's name in the folder: the row stays as it was
    kReplaced,   // the row's file differs (or the entry was damaged): coded anew into the row
    // and per file of the folder that no row names:
    kAdded,         // appended as a new row, `index` its row
    kNotInArchive,  // left out, as nothing asked to add it
    // collection: a file that is the archive about to be replaced (the same file, not one a
    // link leads to), left out; extraction: an entry whose file would replace the archive
    // being read, not written
    kIsTheArchive,
    // packing: a file whose length changed while it was read; stored with the bytes read
    kChangedWhileRead,
    // updating: the last of the rows that reach one file (one name twice, or names the file
    // system takes for one), replaced from that file, the earlier ones staying as they were
    kSharesFile,
  };

  Kind kind = Kind::kDone;
  std::int64_t index = -1;  // the entry or item concerned, -1 for none
  std::string path;         // the path concerned when it is no entry or item
  int error = 0;            // the system's error number, 0 when there is none
  std::int64_t count = 0;   // kListed: paths found; kDone of a verified entry: coded bytes

  // An outcome that concerns entry or item `index`.
  static Outcome ofIndex(Kind kind, std::int64_t index, int error = 0) {
    Outcome outcome;
    outcome.kind = kind;
    outcome.index = index;
    outcome.error = error;
    return outcome;
  }
  // An outcome that concerns `path` (a file, a folder, an archive).
  static Outcome ofPath(Kind kind, std::string path, int error = 0) {
    Outcome outcome;
    outcome.kind = kind;
    outcome.path = std::move(path);
    outcome.error = error;
    return outcome;
  }
  // kBegin: entry or item `index`, the `number`-th (from 1) of those being done, comes next.
  static Outcome begin(std::int64_t index, std::int64_t number) {
    Outcome outcome = ofIndex(Kind::kBegin, index);
    outcome.count = number;
    return outcome;
  }
  // An outcome of the whole step, with a number where the kind has one.
  static Outcome ofStep(Kind kind, std::int64_t count = 0) {
    Outcome outcome;
    outcome.kind = kind;
    outcome.count = count;
    return outcome;
  }

  bool failed() const {
    return kind != Kind::kDone && kind != Kind::kBegin && kind != Kind::kListed &&
           kind != Kind::kTableBegins && kind != Kind::kUnchanged && kind != Kind::kNoFile &&
           kind != Kind::kReplaced && kind != Kind::kAdded;
  }
};

// Receives outcomes on the calling thread, in the order they happen.
using Reporter = std::function<void(const Outcome&)>;

}  // namespace datrepack

#endif  // DATREPACK_COMMON_OUTCOME_H_
