// The store in table order: every item's data appended by the calling thread in its turn.
#ifndef DATREPACK_PACK_ORDERED_STORE_H_
#define DATREPACK_PACK_ORDERED_STORE_H_

#include <memory>

#include "pack/item_store.h"

namespace datrepack::pack {

// Stores every item in table order through the calling thread, workers coding the files up to
// kAheadFileBytes ahead into memory; larger files are streamed in their turn, or, with a coder
// other than literal codes, coded from the start by workers of their own into temporary files
// in the archive's folder and only copied in their turn. With one thread, or where memory for
// the workers runs out, every file is streamed.
std::unique_ptr<ItemStore> makeOrderedStore(StoreSetup& setup, Streamer& streamer);

}  // namespace datrepack::pack

#endif  // DATREPACK_PACK_ORDERED_STORE_H_
