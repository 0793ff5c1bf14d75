// Memory whose last byte lies right before an inaccessible page, the layout
// of the host's checked strings, for tests that call the passes directly:
// a read past an input placed at the end, or a write past a result placed
// there, faults.
#ifndef KOVA_HOST_GUARDED_BUFFER_H
#define KOVA_HOST_GUARDED_BUFFER_H

#include <stddef.h>
#include <stdint.h>

namespace kovahost {

class GuardedBuffer {
 public:
  explicit GuardedBuffer(size_t capacity = 0) { Reserve(capacity); }
  ~GuardedBuffer();
  GuardedBuffer(const GuardedBuffer&) = delete;
  GuardedBuffer& operator=(const GuardedBuffer&) = delete;

  // Room for at least `capacity` bytes before the guard page; a larger
  // buffer is kept as it is, a smaller one replaced (its bytes go). False
  // when the memory cannot be had, which leaves the buffer empty.
  bool Reserve(size_t capacity);
  bool ok() const { return end_ != nullptr; }
  size_t capacity() const { return capacity_; }
  // The `size` bytes that end at the guard page; size <= capacity().
  uint8_t* Last(size_t size) const { return end_ - size; }
  uint8_t* end() const { return end_; }

 private:
  void* base_ = nullptr;  // the whole mapping, guard page included
  size_t mapped_ = 0;
  size_t capacity_ = 0;
  uint8_t* end_ = nullptr;
};

}  // namespace kovahost

#endif
