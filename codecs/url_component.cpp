#include "url_component.h"

#include <stddef.h>
#include <string.h>

#include "kernels.h"
#include "sinks.h"

namespace kova {
namespace {

// The table's contents, worked out by the compiler: nothing fills it at run
// time, so it needs no per-call storage and no set-up before a call.
struct UrlSafeEntries {
  uint8_t entry[256] = {};
};

constexpr UrlSafeEntries BuildUrlSafeSet() {
  UrlSafeEntries set;
  for (int b = 'A'; b <= 'Z'; ++b) set.entry[b] = 1;
  for (int b = 'a'; b <= 'z'; ++b) set.entry[b] = 1;
  for (int b = '0'; b <= '9'; ++b) set.entry[b] = 1;
  set.entry[static_cast<uint8_t>('-')] = 1;
  set.entry[static_cast<uint8_t>('.')] = 1;
  set.entry[static_cast<uint8_t>('_')] = 1;
  return set;
}

constexpr UrlSafeEntries kUrlSafeEntries = BuildUrlSafeSet();

constexpr int CountMembers(const UrlSafeEntries& set) {
  int members = 0;
  for (uint8_t e : set.entry) members += e;
  return members;
}
static_assert(CountMembers(kUrlSafeEntries) == 65, "letters, digits, '-', '.' and '_'");
static_assert(kUrlSafeEntries.entry[static_cast<uint8_t>('~')] == 0, "'~' is escaped");

}  // namespace

// A C array cannot be initialised from a constexpr value as a whole, so the
// preprocessor lists its 256 entries from the table above.
#define KOVA_URL_SAFE_4(b)                                                                    \
  kUrlSafeEntries.entry[(b)], kUrlSafeEntries.entry[(b) + 1], kUrlSafeEntries.entry[(b) + 2], \
      kUrlSafeEntries.entry[(b) + 3]
#define KOVA_URL_SAFE_16(b) \
  KOVA_URL_SAFE_4(b), KOVA_URL_SAFE_4((b) + 4), KOVA_URL_SAFE_4((b) + 8), KOVA_URL_SAFE_4((b) + 12)
#define KOVA_URL_SAFE_64(b)                                                    \
  KOVA_URL_SAFE_16(b), KOVA_URL_SAFE_16((b) + 16), KOVA_URL_SAFE_16((b) + 32), \
      KOVA_URL_SAFE_16((b) + 48)

constexpr uint8_t UrlSafeSet[256] = {KOVA_URL_SAFE_64(0), KOVA_URL_SAFE_64(64),
                                     KOVA_URL_SAFE_64(128), KOVA_URL_SAFE_64(192)};

#undef KOVA_URL_SAFE_64
#undef KOVA_URL_SAFE_16
#undef KOVA_URL_SAFE_4

namespace {

// Runs of members go out in one piece; each other byte as "%" and two
// upper-case digits.
template <class Sink>
void EncodeWalk(const uint8_t* p, int32_t length, Sink& out) {
  const uint8_t* s = p;
  const uint8_t* const end = p + length;
  while (s < end) {
    const uint8_t* const run = s;
    while (s < end && UrlSafeSet[*s] != 0) ++s;
    if (s != run) out.Bytes(run, static_cast<int32_t>(s - run));
    if (s == end) break;
    out.Escape('%', *s++);
  }
}

// Bytes other than "%" are copied in runs found with memchr. A "%" and the
// two bytes after it give one byte; a byte there that is not a hexadecimal
// digit counts as 0, and so does one cut off by the end of the input, which
// is never read. The walk therefore reads only indexes 0 to length - 1, and
// gives at most one byte per byte read.
template <class Sink>
void DecodeWalk(const uint8_t* p, int32_t length, Sink& out) {
  const uint8_t* s = p;
  const uint8_t* const end = p + length;
  while (s < end) {
    const uint8_t* percent = s;
    // Escapes often follow one another: only a run needs the search.
    if (*s != '%') {
      percent = static_cast<const uint8_t*>(memchr(s, '%', static_cast<size_t>(end - s)));
      if (percent == nullptr) percent = end;
      out.Bytes(s, static_cast<int32_t>(percent - s));
      if (percent == end) break;
    }
    const ptrdiff_t after = end - percent - 1;  // bytes after the "%"
    const uint8_t high = after >= 1 ? HexDigitValue(percent[1]) : 0;
    const uint8_t low = after >= 2 ? HexDigitValue(percent[2]) : 0;
    out.Byte(static_cast<uint8_t>((high << 4) | low));
    s = after >= 2 ? percent + 3 : end;
  }
}

}  // namespace

int32_t UrlComponentEncodeCountScalar(const uint8_t* p, int32_t length) {
  if (length <= 0) return 0;
  // Branch-free: one look-up per byte. At most `length` bytes are outside,
  // so 32 bits hold that tally; only the total needs 64.
  int32_t outside = 0;
  for (int32_t i = 0; i < length; ++i) outside += 1 - UrlSafeSet[p[i]];
  return FitResultLength(int64_t{length} + 2 * int64_t{outside});
}

void UrlComponentEncodeWriteScalar(const uint8_t* p, int32_t length, uint8_t* q, int32_t) {
  if (length <= 0) return;
  WriteSink out{q};
  EncodeWalk(p, length, out);
}

int32_t UrlComponentDecodeCountScalar(const uint8_t* p, int32_t length) {
  if (length <= 0) return 0;
  CountSink count;
  DecodeWalk(p, length, count);
  return FitResultLength(count.n);
}

void UrlComponentDecodeWriteScalar(const uint8_t* p, int32_t length, uint8_t* q, int32_t) {
  if (length <= 0) return;
  WriteSink out{q};
  DecodeWalk(p, length, out);
}

int32_t UrlComponentEncodeCount(const uint8_t* p, int32_t length) {
  return ChosenKernel().urlComponent.encodeCount(p, length);
}

void UrlComponentEncodeWrite(const uint8_t* p, int32_t length, uint8_t* q, int32_t n) {
  ChosenKernel().urlComponent.encodeWrite(p, length, q, n);
}

int32_t UrlComponentDecodeCount(const uint8_t* p, int32_t length) {
  return ChosenKernel().urlComponent.decodeCount(p, length);
}

void UrlComponentDecodeWrite(const uint8_t* p, int32_t length, uint8_t* q, int32_t n) {
  ChosenKernel().urlComponent.decodeWrite(p, length, q, n);
}

}  // namespace kova
