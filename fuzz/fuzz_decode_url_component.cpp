// DecodeURLComponent of any bytes: never more bytes than it was given, the
// bytes the rules give (an escape that the end of the data cuts short gives
// one byte too, its missing digits as 0), and a round trip of its result through EncodeURLComponent
// that gives the same bytes again.
#include "fuzz_checks.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  kovafuzz::LoadModuleOnce();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input = kovafuzz::AsText(data, size);
  const std::string bytes = kovafuzz::Call("DecodeURLComponent", input);
  kovafuzz::CheckDecoded("DecodeURLComponent", input, bytes, kovarules::UrlComponentDecode(input));
  kovafuzz::CheckRoundTrip(kovafuzz::Codec::UrlComponent, bytes);
  return 0;
}
