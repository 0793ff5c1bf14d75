/*
 * Times candidates against each other and supplies what that needs: aligned buffers, a clock, and
 * the machine's name and features. A measurement first settles how many repeats each candidate
 * needs, then reuses that count in each timed round, and last reduces the samples to a median, a
 * fastest and a spread. A buffer owns one malloc block, which a move hands on, leaving the source
 * empty.
 */
#include "harness.h"

#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <chrono>
#include <new>
#include <utility>

#include "../codecs/kernels/cpu_features.h"

namespace kovabench {

// exit does not unwind the stack, so destructors of the callers' locals do not run.
void Die(const std::string& message) {
  fprintf(stderr, "kova_bench: %s\n", message.c_str());
  exit(1);
}

AlignedBuffer::AlignedBuffer(size_t size, size_t offset) : size_(size) {
  // Plain malloc and hand alignment: the MinGW runtime has no aligned_alloc.
  block_ = malloc(size + offset + kAlignment);
  // Even a size of 0 asks for kAlignment bytes, so null here does mean that memory ran out.
  if (block_ == nullptr) throw std::bad_alloc();
  const uintptr_t start = reinterpret_cast<uintptr_t>(block_);
  // Rounds up to a multiple of 64: a start of 1040 gives 1088, and an offset of 3 puts the data at
  // 1091. This moves the start by at most 63 bytes, which the extra kAlignment covers.
  const uintptr_t aligned = (start + kAlignment - 1) / kAlignment * kAlignment;
  data_ = reinterpret_cast<uint8_t*>(aligned + offset);
}

// Frees the block, not data_, which may point inside it. A moved-from buffer holds null, which
// free ignores.
AlignedBuffer::~AlignedBuffer() { free(block_); }

AlignedBuffer::AlignedBuffer(AlignedBuffer&& other) noexcept
    : block_(std::exchange(other.block_, nullptr)),
      data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)) {}

AlignedBuffer& AlignedBuffer::operator=(AlignedBuffer&& other) noexcept {
  // Without this test a self-move would free the block and then keep pointing at it.
  if (this != &other) {
    free(block_);
    block_ = std::exchange(other.block_, nullptr);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

AlignedBuffer CopyAligned(std::string_view bytes, size_t offset) {
  AlignedBuffer buffer(bytes.size(), offset);
  std::copy(bytes.begin(), bytes.end(), buffer.data());
  return buffer;
}

// Counted from the clock's own starting point, so only the difference of two calls has a meaning.
double Seconds() {
  using Clock = std::chrono::steady_clock;
  return std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
}

namespace {

double TimeRun(const Candidate& candidate, int64_t k) {
  const double start = Seconds();
  candidate.run(k);
  return Seconds() - start;
}

// Doubles the count until one run of it lasts a round (a tenth of it at
// least, then scaled), so that the clock's resolution and the call of the
// candidate itself stay far below the time measured.
int64_t IterationsPerRound(const Candidate& candidate, double roundSeconds) {
  int64_t k = 1;
  for (;;) {
    const double t = TimeRun(candidate, k);
    if (t >= roundSeconds) return k;
    if (t >= roundSeconds / 10) {
      // The 5% on top allows for later runs being a little faster. For a 1 ms job and 50 ms
      // rounds, 8 repeats take 8 ms, and 8 * 50 / 8 * 1.05 + 1 gives 53.
      return std::max<int64_t>(k + 1, static_cast<int64_t>(k * roundSeconds / t * 1.05) + 1);
    }
    k *= 2;
  }
}

}  // namespace

std::vector<Timing> MeasureSideBySide(const std::vector<Candidate>& candidates,
                                      const Settings& settings) {
  const size_t count = candidates.size();
  std::vector<Timing> timings(count);
  // Sizing doubles as the warm-up: caches, page tables and branch history
  // are hot before the first timed round.
  for (size_t c = 0; c < count; ++c) {
    timings[c].iterations = IterationsPerRound(candidates[c], settings.roundSeconds);
  }
  std::vector<std::vector<double>> perJob(count);
  // At least one round, since the median and front() below need a sample.
  const int rounds = std::max(1, settings.rounds);
  for (int round = 0; round < rounds; ++round) {
    for (size_t i = 0; i < count; ++i) {
      // Rotates the order: three candidates run as 0 1 2, then 1 2 0, then 2 0 1, so none keeps
      // the first place.
      const size_t c = (i + static_cast<size_t>(round)) % count;
      const int64_t k = timings[c].iterations;
      perJob[c].push_back(TimeRun(candidates[c], k) / static_cast<double>(k));
    }
  }
  for (size_t c = 0; c < count; ++c) {
    std::vector<double>& t = perJob[c];
    std::sort(t.begin(), t.end());
    const size_t m = t.size();
    // An even number of rounds has no middle sample: of four, t[1] and t[2] are averaged.
    const double median = m % 2 == 1 ? t[m / 2] : (t[m / 2 - 1] + t[m / 2]) / 2;
    timings[c].median = median;
    timings[c].fastest = t.front();
    timings[c].spread = median > 0 ? (t.back() - t.front()) / median : 0;
  }
  return timings;
}

std::string ProcessorFeatures() {
  static const struct {
    uint32_t bit;
    const char* name;
  } kNames[] = {{kova::kCpuSsse3, "ssse3"},
                {kova::kCpuAvx2, "avx2"},
                {kova::kCpuAvx512f, "avx512f"},
                {kova::kCpuAvx512bw, "avx512bw"},
                {kova::kCpuAvx512vl, "avx512vl"},
                {kova::kCpuAvx512vbmi, "avx512vbmi"},
                {kova::kCpuAvx512vbmi2, "avx512vbmi2"}};
  std::string out;
  for (const auto& n : kNames) {
    // The table fixes the order of the words, so equal feature sets give equal strings.
    if (kova::CpuHas(n.bit)) out += (out.empty() ? "" : " ") + std::string(n.name);
  }
  return out;
}

std::string MachineName() {
  FILE* file = fopen("/proc/cpuinfo", "r");
  if (file == nullptr) return "unknown machine";
  char line[512];
  std::string name = "unknown machine";
  while (fgets(line, sizeof line, file) != nullptr) {
    if (strncmp(line, "model name", 10) == 0) {
      const char* colon = strchr(line, ':');
      if (colon != nullptr) {
        name = colon + 1;
        while (!name.empty() && isspace(static_cast<unsigned char>(name.front()))) name.erase(0, 1);
        while (!name.empty() && isspace(static_cast<unsigned char>(name.back()))) name.pop_back();
      }
      // The first processor listed speaks for the whole machine.
      break;
    }
  }
  fclose(file);
  return name;
}

}  // namespace kovabench
