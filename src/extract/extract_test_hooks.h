// Test hooks of the extract layer: the knobs of ArchiveReader that only the tests turn (see
// archive/archive_test_hooks.h for the convention).
#ifndef DATREPACK_EXTRACT_EXTRACT_TEST_HOOKS_H_
#define DATREPACK_EXTRACT_EXTRACT_TEST_HOOKS_H_

#include "extract/archive_reader.h"

namespace datrepack {

struct ExtractTestHooks {
  // With `bounded` false, `reader` extracts and verifies past the output bound
  // (ArchiveReader::kOutputPerArchiveByte), so that a run with the bound can be held against
  // one without it. Bounded by default.
  static void setOutputBound(ArchiveReader& reader, bool bounded) { reader.outputBound_ = bounded; }
};

}  // namespace datrepack

#endif  // DATREPACK_EXTRACT_EXTRACT_TEST_HOOKS_H_
