// The sizes, budgets and thresholds that packing is tuned by, in one place. None of them
// changes an archive's bytes: they decide only how the work is split, buffered and threaded.
// The measurements behind them are in the README's performance section.
#ifndef DATREPACK_PACK_PACK_TUNING_H_
#define DATREPACK_PACK_PACK_TUNING_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace datrepack::pack {

// Reading and coding.
//
// Files are read and coded in pieces of this many bytes, a multiple of 8 so that every piece
// but an entry's last ends on a byte boundary; a piece and its codes stay in the processor's
// second-level cache.
inline constexpr std::size_t kPieceBytes = 256 * 1024;
// What a coder may commit beyond its bound for a piece: bits it held back from earlier ones.
inline constexpr std::size_t kCoderSlack = 64;

// The store in table order.
//
// Files up to this size are read and coded ahead by the workers; larger ones are streamed by
// the main thread in their turn (or, with copy codes, coded apart into files of their own), so
// that no file is held in memory whole.
inline constexpr std::int64_t kAheadFileBytes = 32 << 20;
// Coded pieces smaller than this are gathered, up to kStagedBytes, and written together: the
// coded bytes of small files then reach the archive in a few large writes.
inline constexpr std::size_t kDirectBytes = 64 << 10;
inline constexpr std::size_t kStagedBytes = 1 << 20;
// Coded data in flight: files coded ahead and not yet written to the archive.
inline constexpr std::uint64_t kInFlightBudget = 64ull << 20;
// Coded buffers kept for the next files, per thread, and the most room one may keep: enough
// that small files find one, few enough that the buffers kept hold little memory.
inline constexpr std::size_t kPooledPerThread = 4;
inline constexpr std::size_t kPooledBytes = 512 << 10;
// What a file coded ahead counts against the budget at least.
inline constexpr std::uint64_t kMinimumCost = 4096;
// The temporary files of large files coded at once may take this much room between them; one
// alone may take more.
inline constexpr std::uint64_t kSpilledBudget = 512ull << 20;

// The collection.
//
// The walk of a folder holds at most this share of the descriptors the process may hold, for
// the folders of the paths it finds (see WalkFolders).
inline constexpr std::int64_t kFolderShare = 8;
// Paths examined by one task of the collection: enough that handing the results over costs
// little beside the opens.
inline constexpr std::size_t kExaminedTogether = 64;
// Descriptors the collection leaves free for everything else the process opens.
inline constexpr std::int64_t kFreeDescriptors = 256;

// Threads.
//
// A thread costs about as much to start and to keep fed (its first touches of memory, which
// every thread's page faults wait for, and the hand-overs) as a few hundred small files take,
// so a small run starts only as many workers as its work is worth, and the number of
// processors bounds only large runs. The collection starts one for every kPathsPerWorker
// paths; storing one for every kEffortPerWorker of effort, a file counting as kFileEffort
// bytes besides its own.
inline constexpr std::size_t kPathsPerWorker = 256;
inline constexpr std::uint64_t kFileEffort = 8 << 10;
inline constexpr std::uint64_t kEffortPerWorker = 4 << 20;

// The workers worth starting for `units` units of work, a worker being worth `perWorker` of
// them: from 1 to `threads`; all of them with `every`.
inline int workersFor(std::uint64_t units, std::uint64_t perWorker, int threads, bool every) {
  const auto most = static_cast<std::uint64_t>(std::max(threads, 1));
  if (every) return static_cast<int>(most);
  return static_cast<int>(std::clamp<std::uint64_t>(units / perWorker, 1, most));
}

// The store into windows.
//
// Storing into windows: from this many threads, and for archives of this size or more (below,
// writing in order is as fast); the windows mapped at once take at most kWindowsBudget between
// them, each from kLeastWindow to kLargestWindow bytes, and hold at most kWindowItems items.
inline constexpr int kWindowThreads = 4;
// At most this many threads store into windows: every fresh page of the archive enters the one
// file's page cache under one lock, and beyond about eight threads they only wait for it.
inline constexpr int kMostWindowThreads = 8;
inline constexpr std::int64_t kWindowArchiveBytes = 16 << 20;
inline constexpr std::int64_t kWindowsBudget = 40 << 20;
inline constexpr std::int64_t kLeastWindow = 1 << 20;
inline constexpr std::int64_t kLargestWindow = 4 << 20;
inline constexpr std::size_t kWindowItems = 512;

}  // namespace datrepack::pack

#endif  // DATREPACK_PACK_PACK_TUNING_H_
