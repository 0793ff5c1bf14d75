/*
 * Keeps one guarded block and replaces it when more room is asked for, giving up the old one
 * first, so a failed Reserve leaves the buffer empty.
 */
#include "guarded_buffer.h"

#include "internal.h"

namespace kovahost {

GuardedBuffer::~GuardedBuffer() { detail::FreeGuarded({base_, mapped_, nullptr, false, false}); }

bool GuardedBuffer::Reserve(size_t capacity) {
  if (end_ != nullptr && capacity <= capacity_) return true;
  detail::FreeGuarded({base_, mapped_, nullptr, false, false});
  base_ = nullptr;
  mapped_ = 0;
  capacity_ = 0;
  end_ = nullptr;
  // A string block of `length` bytes has one more, for the terminating byte.
  if (capacity == 0) capacity = 1;
  if (capacity - 1 > static_cast<size_t>(INT32_MAX)) return false;
  detail::GuardedBlock block;
  if (!detail::AllocateGuarded(static_cast<int32_t>(capacity - 1), &block)) return false;
  base_ = block.base;
  mapped_ = block.size;
  capacity_ = capacity;
  // The last usable byte is bytes[length] with length = capacity - 1, so end_ is the guard page's
  // first byte.
  end_ = reinterpret_cast<uint8_t*>(block.bytes) + capacity;
  return true;
}

}  // namespace kovahost
