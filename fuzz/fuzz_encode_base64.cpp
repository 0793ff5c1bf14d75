// EncodeBase64 of any bytes at any lineWrap: the exact length, lines of the
// rounded width each ended by CR LF, padding only at the end, the padded
// Base64 of the input once the breaks are out, and DecodeBase64 giving the
// input back.
#include "fuzz_checks.h"
#include "line_wrap.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  kovafuzz::LoadModuleOnce();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const int32_t lineWrap = kovafuzz::LineWrapFrom(data);
  const std::string_view input = kovafuzz::AsText(data + 4, size - 4);
  kovafuzz::CheckRoundTrip(kovafuzz::Codec::Base64, input, lineWrap);
  return 0;
}
