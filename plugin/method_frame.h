// The one routine every method call runs in: it takes the input string from
// the host, lets a codec count and then fill an exact-size result, and hands
// the result back. Codecs see only byte pointers and counts.
#ifndef KOVA_PLUGIN_METHOD_FRAME_H
#define KOVA_PLUGIN_METHOD_FRAME_H

#include <stdint.h>

#include "../abi/kova_abi.h"
#include "../codecs/kernels/kernels.h"

namespace kova {

enum class FrameKind {
  Encoder,  // result tagged US-ASCII
  Decoder,  // result passed through DefineEncoding with the caller's encoding
};

// The method's passes are those of the kernel chosen for this process;
// `option` goes to both (EncodeBase64's line width, 0 for the others).
HostString RunMethodFrame(FrameKind kind, HostString data, Method method, int32_t option,
                          TextEncoding encoding);

// The byte length of s through LenB, or 0 when LenB cannot be had.
int32_t StringByteLength(HostString s);

// The decoder's result: the intermediate in the caller's encoding, or the
// intermediate itself when DefineEncoding cannot be had.
HostString FinishDecodedString(HostString intermediate, TextEncoding encoding);

}  // namespace kova

#endif
