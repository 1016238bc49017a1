// Test hooks of the pack layer: the knobs of ArchiveWriter that only the tests turn (see
// archive/archive_test_hooks.h for the convention).
#ifndef DATREPACK_PACK_PACK_TEST_HOOKS_H_
#define DATREPACK_PACK_PACK_TEST_HOOKS_H_

#include "pack/archive_writer.h"

namespace datrepack {

struct PackTestHooks {
  // Makes `writer` start every thread its setThreads() allows, however small the run, as a
  // large run does: for the threaded paths on small trees.
  static void startEveryThread(ArchiveWriter& writer, bool every) { writer.everyThread_ = every; }
  // Whether the last write() of `writer` stored the entries' data into mapped windows (see
  // ArchiveWriter::setThreads).
  static bool storedInWindows(const ArchiveWriter& writer) { return writer.windowed_; }
};

}  // namespace datrepack

#endif  // DATREPACK_PACK_PACK_TEST_HOOKS_H_
