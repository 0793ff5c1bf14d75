// DecodeQuotedPrintable of any bytes: never more bytes than it was given,
// the bytes the rules give (soft breaks out, escapes decoded, spaces and
// tabs that end a line dropped), and a round trip of its result through
// EncodeQuotedPrintable that gives the same bytes again.
#include "fuzz_checks.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  kovafuzz::LoadModuleOnce();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input = kovafuzz::AsText(data, size);
  const std::string bytes = kovafuzz::Call("DecodeQuotedPrintable", input);
  kovafuzz::CheckDecoded("DecodeQuotedPrintable", input, bytes,
                         kovarules::QuotedPrintableDecode(input));
  kovafuzz::CheckRoundTrip(kovafuzz::Codec::QuotedPrintable, bytes);
  return 0;
}
