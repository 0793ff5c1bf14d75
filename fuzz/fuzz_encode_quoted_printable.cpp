// EncodeQuotedPrintable of any bytes: 7-bit text of printable ASCII, space,
// tab and CR LF, no line over 76 characters or ending in a space or tab, no
// soft break at the very end, the text the rules give, and
// DecodeQuotedPrintable giving the input back.
#include "fuzz_checks.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  kovafuzz::LoadModuleOnce();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input = kovafuzz::AsText(data, size);
  kovafuzz::CheckRoundTrip(kovafuzz::Codec::QuotedPrintable, input);
  return 0;
}
