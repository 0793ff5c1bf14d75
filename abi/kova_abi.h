// The C-level contract between a codec module and any host that loads it.
// Both the module (plugin/) and the stand-in host (host/) build against this
// one header, so the two sides cannot disagree on a type or a name.
#ifndef KOVA_ABI_H
#define KOVA_ABI_H

#include <stdint.h>

// The C default calling convention on 32-bit x86, in both directions.
#if defined(__i386__) || defined(_M_IX86)
#define KOVA_CALL __attribute__((cdecl))
#else
#define KOVA_CALL
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef void* HostString;    // opaque; null is a valid value
typedef void* TextEncoding;  // opaque; null is a valid value (nil)
typedef void*(KOVA_CALL* HostResolver)(const char* name);

typedef struct MethodDefinition {
  void* function;           // word 1: the method's entry point
  void* reserved;           // word 2: null
  const char* declaration;  // word 3: zero-terminated declaration text
  int32_t word4;            // 4
  int32_t word5;            // 0
  int32_t word6;            // 0
} MethodDefinition;

// Host services, looked up through the resolver by exactly these names.
typedef void(KOVA_CALL* KOVALockStringFn)(HostString s);
typedef void(KOVA_CALL* KOVAUnlockStringFn)(HostString s);
typedef char*(KOVA_CALL* StringGetCStringFn)(HostString s);
typedef HostString(KOVA_CALL* KOVABuildStringFn)(const char* contents, int32_t byteCount);
typedef void(KOVA_CALL* KOVASetStringEncodingFn)(HostString s, uint32_t encoding);
typedef void*(KOVA_CALL* KOVALoadGlobalMethodFn)(const char* owner, const char* declaration);
typedef void(KOVA_CALL* RegisterPluginVersionFn)(int32_t version);
typedef void(KOVA_CALL* PluginRegisterMethodFn)(const MethodDefinition* definition);

// Host-language global methods, obtained through KOVALoadGlobalMethod.
typedef int32_t(KOVA_CALL* LenBFn)(HostString s);
typedef HostString(KOVA_CALL* DefineEncodingFn)(HostString s, TextEncoding encoding);

// The two method shapes a host calls through word 1 of a record.
typedef HostString(KOVA_CALL* StringMethodFn)(HostString data);
typedef HostString(KOVA_CALL* StringIntegerMethodFn)(HostString data, int32_t value);
typedef HostString(KOVA_CALL* StringObjectMethodFn)(HostString data, void* object);

typedef void(KOVA_CALL* KOVAPluginMainFn)(HostResolver resolver);

#define KOVA_PLUGIN_ENTRY_NAME "KOVAPluginMain"
#define KOVA_INTERFACE_VERSION 13
#define KOVA_ENCODING_US_ASCII 0x0600u

#ifdef __cplusplus
}
#endif

#endif
