// RingWindow: the history of the bytes produced so far for one entry, for the plain decoder.
#ifndef DATREPACK_TESTS_SUPPORT_RING_WINDOW_H_
#define DATREPACK_TESTS_SUPPORT_RING_WINDOW_H_

#include <cstdint>
#include <memory>

namespace datrepack::testing {

// `capacity` bytes, all 0 at creation. put() stores at writeSlot and advances it, wrapping to
// 0; so after n bytes, slot s holds the latest byte whose output position is s modulo the
// capacity, or 0. A copy code's position p is absolute and 1-based: it names slot p - 1.
class RingWindow {
 public:
  explicit RingWindow(std::int32_t capacity)
      : data_(std::make_unique<std::uint8_t[]>(static_cast<std::size_t>(capacity))),
        capacity_(capacity) {}

  void put(std::uint8_t byte) {
    data_[static_cast<std::size_t>(writeSlot_)] = byte;
    if (++writeSlot_ == capacity_) writeSlot_ = 0;
  }
  std::uint8_t fetch(std::uint32_t slot) const {
    return data_[slot % static_cast<std::uint32_t>(capacity_)];
  }
  std::int32_t writeSlot() const { return writeSlot_; }

 private:
  std::unique_ptr<std::uint8_t[]> data_;
  std::int32_t capacity_;
  std::int32_t writeSlot_ = 0;
};

}  // namespace datrepack::testing

#endif  // DATREPACK_TESTS_SUPPORT_RING_WINDOW_H_
