// The store into windows: literal codes put straight at their planned places by the workers.
#ifndef DATREPACK_PACK_WINDOWED_STORE_H_
#define DATREPACK_PACK_WINDOWED_STORE_H_

#include <memory>

#include "pack/item_store.h"

namespace datrepack::pack {

// With literal codes and kWindowThreads threads or more, every item's place is known from its
// size before it is coded, so the archive is made its planned length at once and the workers
// fill mapped windows of it, each its own (a window holds whole items, or a piece of one large
// item). A file that changed its size since its collection is coded again after the planned
// data; when one left its place short, every item's data is then moved, in table order, into
// a new temporary file, as the store in table order would have written it.
//
// Returns the store when it can take the items (the archive reserved its planned length), or
// none, with nothing written: for a small archive, one that would pass the size limit, too few
// threads, another coder, or a system that cannot map or reserve the file.
std::unique_ptr<ItemStore> planWindowedStore(StoreSetup& setup, Streamer& streamer);

}  // namespace datrepack::pack

#endif  // DATREPACK_PACK_WINDOWED_STORE_H_
