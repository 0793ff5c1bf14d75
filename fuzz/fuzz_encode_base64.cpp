// EncodeBase64 of any bytes at any lineWrap: the exact length, lines of the
// rounded width each ended by CR LF, padding only at the end, the padded
// Base64 of the input once the breaks are out, and DecodeBase64 giving the
// input back.
#include "fuzz_checks.h"

namespace {

// The first four bytes, little-endian, give lineWrap and the rest is the
// data. Nearly every raw value is wider than any fuzz input, so a top byte
// of 0x01 to 0x7E folds the value onto -8 to 151, where lines do break: odd
// widths, 0 to 3, small negatives. A top byte of 0x00, 0x7F or 0x80 and up
// keeps the raw value: widths up to 2^24, widths near 2^31, every negative.
int32_t LineWrapFrom(const uint8_t* bytes) {
  const uint32_t raw = uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 |
                       uint32_t{bytes[3]} << 24;
  const uint8_t top = bytes[3];
  if (top == 0x00 || top >= 0x7F) return static_cast<int32_t>(raw);
  return static_cast<int32_t>(raw % 160) - 8;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  kovafuzz::LoadModuleOnce();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const int32_t lineWrap = LineWrapFrom(data);
  const std::string_view input = kovafuzz::AsText(data + 4, size - 4);
  const std::string text = kovafuzz::Call("EncodeBase64", input, kovahost::Argument::Int(lineWrap));
  kovafuzz::CheckBase64Text("EncodeBase64", input, lineWrap, text);
  const std::string back = kovafuzz::Call("DecodeBase64", text);
  if (back != input) {
    kovafuzz::Fail("DecodeBase64", "does not give back the input of EncodeBase64", text, back,
                   input);
  }
  return 0;
}
