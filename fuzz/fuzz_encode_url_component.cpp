// EncodeURLComponent of any bytes: only the 65 members, "%" and upper-case
// digits, every "%" starting an escape, L + 2 bytes for every byte outside
// the set, the text the rules give, and DecodeURLComponent giving the input
// back.
#include "fuzz_checks.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  kovafuzz::LoadModuleOnce();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input = kovafuzz::AsText(data, size);
  const std::string text = kovafuzz::Call("EncodeURLComponent", input);
  kovafuzz::CheckUrlText("EncodeURLComponent", input, text);
  const std::string back = kovafuzz::Call("DecodeURLComponent", text);
  if (back != input) {
    kovafuzz::Fail("DecodeURLComponent", "does not give back the input of EncodeURLComponent", text,
                   back, input);
  }
  return 0;
}
