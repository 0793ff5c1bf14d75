// Every kernel this processor runs against the scalar passes, called
// directly: the module only ever takes the widest kernel, so the narrower
// ones are reached here alone. For each of the six methods, each kernel must
// count what the scalar pass counts and write the same n bytes, touching
// nothing before them, and after them only the Base64 writers' zero byte.
// The input's terminating zero byte and the output's last byte sit right
// before an inaccessible page, so a read or write past them faults.
//
// Input: one byte picks the method, four bytes give lineWrap (used by
// EncodeBase64 alone), the rest is the data.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>
#include <string_view>
#include <vector>

#include "../codecs/base64.h"
#include "../codecs/kernels.h"

namespace {

using CountFn = int32_t (*)(const uint8_t* p, int32_t length);
using WriteFn = void (*)(const uint8_t* p, int32_t length, uint8_t* q, int32_t n);

// One method's passes of one kernel. The Base64 encoder's count is
// arithmetic, the same for every kernel, and its writer takes lineWrap.
struct Pass {
  const char* kernel;
  CountFn count;  // null: Base64EncodeCount
  WriteFn write;  // null: encodeWrite
  kova::Base64EncodeWriteFn encodeWrite;
};

struct Method {
  const char* name;
  bool writesZeroAfter;      // the Base64 writers end the text with q[n] = 0
  std::vector<Pass> passes;  // the scalar pass first, then each kernel the CPU runs
};

std::vector<Method> methods;

// Bytes that end right before an inaccessible page.
struct GuardedRegion {
  uint8_t* start = nullptr;
  size_t size = 0;
  size_t mapped = 0;
  uint8_t* end() const { return start + size; }
};

GuardedRegion input;
GuardedRegion output;

// Room left before the output for checking that nothing is written there.
constexpr size_t kLead = 64;
constexpr uint8_t kPoisons[2] = {0x5A, 0xA5};

void Map(GuardedRegion* region, size_t wanted) {
  if (region->size >= wanted) return;
  if (region->start != nullptr) munmap(region->start, region->mapped);
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  const size_t size = (wanted + page - 1) / page * page;
  void* base =
      mmap(nullptr, size + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (base == MAP_FAILED) {
    perror("mmap");
    abort();
  }
  region->start = static_cast<uint8_t*>(base);
  region->size = size;
  region->mapped = size + page;
  if (mprotect(region->end(), page, PROT_NONE) != 0) {
    perror("mprotect");
    abort();
  }
}

// Room for an input of `length` data bytes and its terminating zero byte.
void MapInput(size_t length) { Map(&input, length + 1); }
// Room for n bytes, the byte after them and the lead before them.
void MapOutput(size_t n) { Map(&output, kLead + n + 1); }

// The same fold as the EncodeBase64 fuzzer's: a top byte of 0x01 to 0x7E
// gives -8 to 151, where lines break; other top bytes keep the raw value.
int32_t LineWrapFrom(const uint8_t* bytes) {
  const uint32_t raw = uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 |
                       uint32_t{bytes[3]} << 24;
  const uint8_t top = bytes[3];
  if (top == 0x00 || top >= 0x7F) return static_cast<int32_t>(raw);
  return static_cast<int32_t>(raw % 160) - 8;
}

std::string Hex(const uint8_t* bytes, size_t size) {
  constexpr size_t kShown = 96;
  std::string out;
  char two[4];
  for (size_t i = 0; i < size && i < kShown; ++i) {
    snprintf(two, sizeof two, "%02x", bytes[i]);
    out += two;
  }
  if (size > kShown) out += "...";
  return out;
}

[[noreturn]] void Fail(const Method& method, const Pass& pass, int32_t lineWrap, const uint8_t* p,
                       int32_t length, const std::string& what) {
  fprintf(stderr, "\n*** %s, kernel %s: %s\n    lineWrap: %d\n    input:    %s (%d bytes)\n",
          method.name, pass.kernel, what.c_str(), lineWrap,
          Hex(p, static_cast<size_t>(length)).c_str(), length);
  __builtin_trap();
}

int32_t Count(const Pass& pass, const uint8_t* p, int32_t length, int32_t lineWrap) {
  return pass.count != nullptr ? pass.count(p, length) : kova::Base64EncodeCount(length, lineWrap);
}

// Writes the n bytes at the end of the output region over a poison fill and
// checks what lies around them. Returns where they start.
uint8_t* Write(const Method& method, const Pass& pass, const uint8_t* p, int32_t length, int32_t n,
               int32_t lineWrap, uint8_t poison) {
  uint8_t* q = output.end() - n - 1;
  memset(q - kLead, poison, kLead + static_cast<size_t>(n) + 1);
  if (pass.write != nullptr) {
    pass.write(p, length, q, n);
  } else {
    pass.encodeWrite(p, length, q, n, lineWrap);
  }
  for (size_t i = 1; i <= kLead; ++i) {
    if (*(q - i) != poison) {
      Fail(method, pass, lineWrap, p, length, "wrote q[-" + std::to_string(i) + "]");
    }
  }
  const uint8_t after = method.writesZeroAfter ? 0 : poison;
  if (q[n] != after) {
    Fail(method, pass, lineWrap, p, length,
         "q[n] is " + std::to_string(q[n]) + ", want " + std::to_string(after));
  }
  return q;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  // The decode writers' leftovers read the table the counting pass fills.
  kova::BuildBase64DecodeTable();
  Method encodeBase64{"EncodeBase64", true, {}};
  Method decodeBase64{"DecodeBase64", true, {}};
  Method encodeQp{"EncodeQuotedPrintable", false, {}};
  Method decodeQp{"DecodeQuotedPrintable", false, {}};
  Method encodeUrl{"EncodeURLComponent", false, {}};
  Method decodeUrl{"DecodeURLComponent", false, {}};
  // The scalar kernel, last in the table, first here: the reference.
  for (int i = kova::kKernelCount - 1; i >= 0; --i) {
    const kova::Kernel& k = kova::kKernels[i];
    if (!kova::KernelRuns(k)) continue;
    encodeBase64.passes.push_back({k.name, nullptr, nullptr, k.base64.encodeWrite});
    decodeBase64.passes.push_back({k.name, k.base64.decodeCount, k.base64.decodeWrite, nullptr});
    encodeQp.passes.push_back(
        {k.name, k.quotedPrintable.encodeCount, k.quotedPrintable.encodeWrite, nullptr});
    decodeQp.passes.push_back(
        {k.name, k.quotedPrintable.decodeCount, k.quotedPrintable.decodeWrite, nullptr});
    encodeUrl.passes.push_back(
        {k.name, k.urlComponent.encodeCount, k.urlComponent.encodeWrite, nullptr});
    decodeUrl.passes.push_back(
        {k.name, k.urlComponent.decodeCount, k.urlComponent.decodeWrite, nullptr});
  }
  methods = {encodeBase64, decodeBase64, encodeQp, decodeQp, encodeUrl, decodeUrl};
  fprintf(stderr, "fuzz_kernels: kernels run here:");
  for (const Pass& pass : methods[0].passes) fprintf(stderr, " %s", pass.kernel);
  fprintf(stderr, "\n");

  // Mapped once for the longest input libFuzzer makes (an input read from a
  // larger file remaps); the largest output, three bytes per input byte and
  // soft line breaks, fits in four.
  size_t maxLength = 4096;
  for (int i = 1; i < *argc; ++i) {
    if (strncmp((*argv)[i], "-max_len=", 9) == 0) {
      maxLength = static_cast<size_t>(strtoull((*argv)[i] + 9, nullptr, 10));
    }
  }
  if (maxLength < (size_t{1} << 20)) maxLength = size_t{1} << 20;
  MapInput(maxLength);
  MapOutput(4 * maxLength);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5) return 0;
  const Method& method = methods[data[0] % methods.size()];
  const int32_t lineWrap = LineWrapFrom(data + 1);
  const size_t dataSize = size - 5;
  MapInput(dataSize);
  uint8_t* const p = input.end() - dataSize - 1;
  memcpy(p, data + 5, dataSize);
  p[dataSize] = 0;
  const auto length = static_cast<int32_t>(dataSize);

  const Pass& scalar = method.passes.front();
  const int32_t n = Count(scalar, p, length, lineWrap);
  if (n < 0) Fail(method, scalar, lineWrap, p, length, "count " + std::to_string(n));
  // The frame calls the writing pass only for a non-empty result.
  std::string expected;
  if (n > 0) {
    MapOutput(static_cast<size_t>(n));
    for (uint8_t poison : kPoisons) {
      const uint8_t* q = Write(method, scalar, p, length, n, lineWrap, poison);
      const std::string got(reinterpret_cast<const char*>(q), static_cast<size_t>(n));
      if (poison == kPoisons[0]) {
        expected = got;
      } else if (got != expected) {
        Fail(method, scalar, lineWrap, p, length, "leaves bytes of the n unwritten");
      }
    }
  }

  for (size_t k = 1; k < method.passes.size(); ++k) {
    const Pass& pass = method.passes[k];
    const int32_t count = Count(pass, p, length, lineWrap);
    if (count != n) {
      Fail(method, pass, lineWrap, p, length,
           "count " + std::to_string(count) + ", scalar " + std::to_string(n));
    }
    if (n == 0) continue;
    for (uint8_t poison : kPoisons) {
      const uint8_t* q = Write(method, pass, p, length, n, lineWrap, poison);
      if (memcmp(q, expected.data(), static_cast<size_t>(n)) != 0) {
        size_t at = 0;
        while (q[at] == static_cast<uint8_t>(expected[at])) ++at;
        const auto* want = reinterpret_cast<const uint8_t*>(expected.data());
        const size_t from = at < 16 ? 0 : at - 16;
        const size_t shown = static_cast<size_t>(n) - from;
        Fail(method, pass, lineWrap, p, length,
             "output differs from byte " + std::to_string(at) + " of " + std::to_string(n) +
                 " (poison " + std::to_string(poison) + "); from byte " + std::to_string(from) +
                 "\n    kernel:   " + Hex(q + from, shown) +
                 "\n    scalar:   " + Hex(want + from, shown));
      }
    }
  }
  return 0;
}
