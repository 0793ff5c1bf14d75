// The record and handles as the host reads them, on every target: pointer-
// sized words are 4 bytes on 32-bit x86 and 8 on x86_64 (Linux and 64-bit
// Windows alike, where long stays 4 bytes), then three 32-bit words, in the
// C default layout. A packing pragma or a changed type fails the build here.
#include <stddef.h>

#include "../abi/kova_abi.h"

static_assert(sizeof(HostString) == sizeof(void*) && sizeof(TextEncoding) == sizeof(void*));
static_assert(sizeof(void*) == 4 || sizeof(void*) == 8);

constexpr size_t kWord = sizeof(void*);
static_assert(offsetof(MethodDefinition, function) == 0);
static_assert(offsetof(MethodDefinition, reserved) == kWord);
static_assert(offsetof(MethodDefinition, declaration) == 2 * kWord);
static_assert(offsetof(MethodDefinition, word4) == 3 * kWord);
static_assert(offsetof(MethodDefinition, word5) == 3 * kWord + 4);
static_assert(offsetof(MethodDefinition, word6) == 3 * kWord + 8);
// Six 32-bit words on a 32-bit target; on x86_64 padded to the pointers' 8.
static_assert(sizeof(MethodDefinition) == (kWord == 4 ? 24 : 40));
