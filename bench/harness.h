// The timing harness: aligned buffers, a steady clock, and side-by-side
// measurement of the candidates of one row in interleaved rounds, so that a
// change of clock speed or a busy neighbour core hits every candidate of the
// row alike.
#ifndef KOVA_BENCH_HARNESS_H
#define KOVA_BENCH_HARNESS_H

#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kovabench {

inline constexpr size_t kAlignment = 64;  // a cache line; memcpy's best case

// Bytes at a controlled offset from a 64-byte boundary, owned.
class AlignedBuffer {
 public:
  AlignedBuffer() = default;
  AlignedBuffer(size_t size, size_t offset = 0);
  ~AlignedBuffer();
  AlignedBuffer(AlignedBuffer&& other) noexcept;
  AlignedBuffer& operator=(AlignedBuffer&& other) noexcept;
  AlignedBuffer(const AlignedBuffer&) = delete;
  AlignedBuffer& operator=(const AlignedBuffer&) = delete;

  uint8_t* data() const { return data_; }
  size_t size() const { return size_; }
  std::string_view view() const { return {reinterpret_cast<const char*>(data_), size_}; }

 private:
  void* block_ = nullptr;
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

AlignedBuffer CopyAligned(std::string_view bytes, size_t offset = 0);

double Seconds();  // a steady clock

// The processor's model name, from /proc/cpuinfo ("unknown machine" where
// there is none, as under wine).
std::string MachineName();

// The vector features this processor reports, as the kernels' checks see
// them ("ssse3 avx2 avx512f ..."): runs with different ones are machines of
// different kinds, whatever their model names say.
std::string ProcessorFeatures();

// Prints "kova_bench: message" and ends the run.
[[noreturn]] void Die(const std::string& message);

// Keeps the compiler from proving a result unused or a buffer unread.
inline void Clobber(const void* p) { asm volatile("" : : "r"(p) : "memory"); }
inline void Keep(int64_t v) { asm volatile("" : : "r"(v) : "memory"); }

struct Settings {
  double roundSeconds = 0.05;  // each candidate runs at least this long per round
  int rounds = 5;              // timed rounds; the first, untimed, warms up
};

// One thing timed: run(k) does its whole job k times over.
struct Candidate {
  std::string name;
  std::string group;  // "ours", "scalar", "limit", "peer": how it is drawn and compared
  std::function<void(int64_t)> run;
};

template <class Body>
Candidate MakeCandidate(std::string name, std::string group, Body body) {
  return {std::move(name), std::move(group), [body](int64_t k) mutable {
            for (int64_t i = 0; i < k; ++i) body();
          }};
}

struct Timing {
  double median = 0;   // seconds per job, median of the rounds
  double spread = 0;   // (slowest - fastest) / median over the rounds
  double fastest = 0;  // seconds per job in the fastest round
  int64_t iterations = 0;
};

// Warms each candidate up, sizes its rounds to Settings::roundSeconds, then
// times all of them round by round (starting each round at another
// candidate) and returns one Timing per candidate.
std::vector<Timing> MeasureSideBySide(const std::vector<Candidate>& candidates,
                                      const Settings& settings);

}  // namespace kovabench

#endif
