// The scalar URL-component passes: one walk per direction over the
// counting and the writing sink (the encoder's count needs no walk).
#include "url_component.h"

#include <string.h>

namespace kova {
namespace {

static_assert(
    [] {
      int members = 0;
      for (uint8_t e : kUrlSafe.entry) members += e;
      return members;
    }() == 65,
    "letters, digits, '-', '.' and '_'");
static_assert(!IsUrlSafe('~'), "'~' is escaped");

// Runs of members go out in one piece; each other byte as "%" and two
// upper-case digits.
template <class Sink>
void EncodeWalk(const uint8_t* p, int32_t length, Sink& out) {
  const uint8_t* s = p;
  const uint8_t* const end = p + length;
  while (s < end) {
    const uint8_t* const run = s;
    while (s < end && kUrlSafe.entry[*s] != 0) ++s;
    if (s != run) out.Bytes(run, static_cast<int32_t>(s - run));
    if (s == end) break;
    out.Escape('%', *s++);
  }
}

// Bytes other than "%" are copied in runs found with memchr; each "%" goes
// by DecodeUrlEscape. The walk therefore reads only indexes 0 to length - 1,
// and gives at most one byte per byte read.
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
    uint8_t value;
    s = DecodeUrlEscape(percent, end, &value);
    out.Byte(value);
  }
}

}  // namespace

int32_t UrlComponentEncodeCountScalar(const uint8_t* p, int32_t length, int32_t) {
  if (length <= 0) return 0;
  // Branch-free: one look-up per byte. At most `length` bytes are outside,
  // so 32 bits hold that tally; only the total needs 64.
  int32_t outside = 0;
  for (int32_t i = 0; i < length; ++i) outside += 1 - kUrlSafe.entry[p[i]];
  return FitResultLength(int64_t{length} + 2 * int64_t{outside});
}

void UrlComponentEncodeWriteScalar(const uint8_t* p, int32_t length, uint8_t* q, int32_t, int32_t) {
  if (length <= 0) return;
  WriteSink out{q};
  EncodeWalk(p, length, out);
}

int32_t UrlComponentDecodeCountScalar(const uint8_t* p, int32_t length, int32_t) {
  return length <= 0 ? 0 : CountOf([&](auto& sink) { DecodeWalk(p, length, sink); });
}

void UrlComponentDecodeWriteScalar(const uint8_t* p, int32_t length, uint8_t* q, int32_t, int32_t) {
  if (length <= 0) return;
  WriteSink out{q};
  DecodeWalk(p, length, out);
}

}  // namespace kova
