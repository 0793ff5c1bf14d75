// EncodeURLComponent of any bytes: only the 65 unreserved bytes, "%" and
// upper-case digits, every "%" starting an escape, L + 2 bytes for every
// byte escaped, the text the rules give, and DecodeURLComponent giving the
// input back.
#include "fuzz_checks.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  kovafuzz::LoadModuleOnce();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input = kovafuzz::AsText(data, size);
  kovafuzz::CheckRoundTrip(kovafuzz::Codec::UrlComponent, input);
  return 0;
}
