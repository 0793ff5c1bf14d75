// DecodeBase64 of any bytes: exactly count × 3 / 4 bytes for the count of
// alphabet characters before the first "=", the bytes those characters
// stand for, and a round trip of its result through EncodeBase64 that gives
// the same bytes again.
#include "fuzz_checks.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  kovafuzz::LoadModuleOnce();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input = kovafuzz::AsText(data, size);
  const std::string bytes = kovafuzz::Call("DecodeBase64", input);
  const int64_t count = kovarules::Base64CharacterCount(input);
  if (static_cast<int64_t>(bytes.size()) != count * 3 / 4) {
    kovafuzz::Fail("DecodeBase64",
                   "length " + std::to_string(bytes.size()) + " for " + std::to_string(count) +
                       " characters, want " + std::to_string(count * 3 / 4),
                   input, bytes);
  }
  kovafuzz::CheckDecoded("DecodeBase64", input, bytes, kovarules::Base64Decode(input));
  // Decoding is idempotent over a round trip, at the default width.
  kovafuzz::CheckRoundTrip(kovafuzz::Codec::Base64, bytes);
  return 0;
}
