// The stand-in host's inner parts, shared by its .cpp files only: the host's
// state (HostCore), the guarded string memory, the process-wide "current
// host", the C service functions and the module loader.
#ifndef KOVA_HOST_INTERNAL_H
#define KOVA_HOST_INTERNAL_H

#include <stddef.h>
#include <stdint.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "stand_in_host.h"

namespace kovahost {

// ASCII letters compared without regard to case, as the host language does
// for names and keywords.
inline bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// A module as loaded: its library handle, its entry, and the private copy
// it was loaded from (empty when it was loaded from its own path).
struct LoadedModule {
  std::string path;  // as the caller gave it
  std::filesystem::path copy;
  void* library = nullptr;  // dlopen handle or HMODULE; never closed
  KOVAPluginMainFn entry = nullptr;
};

namespace detail {

// --- Guarded memory (strings.cpp) -------------------------------------------
// A region whose last byte before an inaccessible guard page is bytes[length].
struct GuardedBlock {
  void* base = nullptr;  // the whole region, guard page included
  size_t size = 0;
  char* bytes = nullptr;  // bytes[0..length-1], then the terminating byte
  bool plain = false;     // from the heap, without a guard page
  bool mapped = false;    // plain, but a mapping of its own (large pages)
};
// False when the memory cannot be had. The bytes are left as the OS gives
// them (zero); the caller fills them.
bool AllocateGuarded(int32_t length, GuardedBlock* block);
// The unchecked form for measurements and the tool: 64-byte aligned heap
// memory, as a production host would hand out, bytes left as they come.
// largePages: a long string gets a mapping of its own in 2 MiB pages where
// the system has them, so that filling it costs a few hundred page faults
// rather than one per 4 KiB.
bool AllocatePlain(int32_t length, bool largePages, GuardedBlock* block);
void FreeGuarded(const GuardedBlock& block);
// Gives *block room for `length` bytes and the terminating byte, keeping
// its first `keep` bytes (the rest as a new block of its kind holds them);
// a mapping of its own grows or shrinks in place where the system can remap
// it. False, with *block as it was, when the memory cannot be had.
bool ResizeBlock(GuardedBlock* block, int32_t keep, int32_t length, bool largePages);

// One block of string memory. Strings with the same bytes (a DefineEncoding
// result and the string it was made from) share the owner, as strings are
// never changed once made; the last of them frees the block. Counted under
// the host's mutex.
struct BlockOwner {
  GuardedBlock block;
  int32_t strings = 0;  // records that hold it
};

struct StringRecord {
  uint32_t serial = 0;  // 1, 2, ...: the "s3" of traces and messages
  int32_t references = 0;
  int32_t length = 0;
  uint32_t encoding = kEncodingNone;
  GuardedBlock block;           // where the bytes are
  BlockOwner* owner = nullptr;  // the host's, held by this record
};

// How a handle looks up.
enum class Lookup { Live, Freed, Unknown };

// The services and global methods whose calls are counted, in the order of
// kCountedCallNames: a counter each in a fixed array, so that counting costs
// a call no more than a real host's bookkeeping would (no name looked up).
enum class CountedCall {
  LockString,
  UnlockString,
  GetCString,
  BuildString,
  SetStringEncoding,
  LoadGlobalMethod,
  RegisterPluginVersion,
  RegisterMethod,
  LenB,
  DefineEncoding,
};
inline constexpr const char* kCountedCallNames[] = {
    "KOVALockString",        "KOVAUnlockString",      "StringGetCString",
    "KOVABuildString",       "KOVASetStringEncoding", "KOVALoadGlobalMethod",
    "RegisterPluginVersion", "PluginRegisterMethod",  "LenB",
    "DefineEncoding",
};
inline constexpr int kCountedCallCount =
    static_cast<int>(sizeof kCountedCallNames / sizeof kCountedCallNames[0]);
static_assert(static_cast<int>(CountedCall::DefineEncoding) == kCountedCallCount - 1,
              "one name per counted call");

// Everything a StandInHost holds. Every member is guarded by `mutex`, except
// `methods`, which is only changed under it (Methods() hands out a reference).
class HostCore {
 public:
  HostCore();
  ~HostCore();
  HostCore(const HostCore&) = delete;
  HostCore& operator=(const HostCore&) = delete;

  mutable std::mutex mutex;

  // --- Strings (strings.cpp) ---
  // Makes a string of `length` bytes with one reference; copies `contents`
  // when non-null, else fills with kPoisonByte. Null when no memory.
  HostString CreateString(const char* contents, int32_t length, uint32_t encoding,
                          uint32_t* serial);
  HostString CreateFilledString(int32_t length, uint8_t fill, uint32_t encoding);
  // Guard pages and poison for new strings; off for measurements and the tool.
  std::atomic<bool> checkedStrings{true};
  // Plain strings of 2 MiB or more in large pages; off by default, so that
  // measurements see the heap memory a production host hands out.
  std::atomic<bool> largePages{false};
  // Registers a filled block as a new string with one reference.
  HostString AdoptBlock(const GuardedBlock& block, int32_t length, uint32_t encoding,
                        uint32_t* serial);
  // The string s, which only its maker holds, at a new length: its bytes
  // as far as both lengths reach are kept, and the new terminating byte is
  // set. Where its bytes are now, or null (s unchanged) when s is not such a
  // string or the memory cannot be had.
  char* ResizeString(HostString s, int32_t length);
  // A new string with one reference over the bytes of the live string s, in
  // another encoding; null when s is not live.
  HostString ShareString(HostString s, uint32_t encoding, uint32_t* serial);
  HostString RegisterLocked(std::unique_ptr<StringRecord> record, uint32_t* serial);
  // Records and owners of freed strings are made again for new ones: wine's
  // heap takes some 130 ns for each allocation and each free.
  std::unique_ptr<StringRecord> NewRecordLocked();
  BlockOwner* NewOwnerLocked(const GuardedBlock& block);
  // Drops the record's hold on its owner; the block to free, outside the
  // lock, when it was the last (else a block with no base).
  GuardedBlock ReleaseOwnerLocked(StringRecord* record);
  void RecycleRecordLocked(std::unique_ptr<StringRecord> record);
  // Gives back one reference; `who` names the caller in error and trace
  // lines. serviceCall: the module's KOVAUnlockString, counted and traced
  // (else the caller's own Release). Frees the bytes, outside the lock, when
  // it was the last reference.
  void Unlock(HostString s, const char* who, bool serviceCall);
  // Under the lock: the record of a live string, or null (with the status).
  StringRecord* FindLocked(HostString s, Lookup* status) const;
  // Under the lock: "s3", or "0x1234" for a handle that is not this host's.
  std::string NameLocked(HostString s) const;
  // Under the lock: records an error line for a handle that is not live.
  void ReportBadHandleLocked(const char* who, HostString s, Lookup status);
  void AddErrorLocked(std::string line);
  void TraceLocked(std::string line) {
    if (tracing) trace.push_back(std::move(line));
  }

  // --- Look-ups and counters (services.cpp) ---
  // Counts the ask under `name` and applies Withhold / SupplyFromAsk.
  // Returns `pointer` or null, and a word for the trace.
  void* AnswerAskLocked(std::string_view name, void* pointer, const char** outcome);
  void CountCallLocked(CountedCall call) { ++calls[static_cast<int>(call)]; }
  // Whether a Refuse rule fails this call of `service` on s; counts it.
  bool RefusesLocked(std::string_view service, HostString s);

  // --- Registration (stand_in_host.cpp) ---
  void RegisterLocked(const MethodDefinition* definition);

  // Strings: index serial-1; a freed string's entry is reset (a tombstone:
  // its handle is never given out again while the host lives).
  std::vector<std::unique_ptr<StringRecord>> strings;
  // Handles come in chunks of kChunkSize values from a process-wide counter,
  // so no two hosts in one process share a handle value.
  static constexpr uint32_t kChunkBits = 16;
  static constexpr uint32_t kChunkSize = 1u << kChunkBits;
  std::vector<uintptr_t> chunks;                       // chunk id per chunk index
  std::unordered_map<uintptr_t, uint32_t> chunkIndex;  // chunk id -> chunk index
  size_t liveStrings = 0;
  std::vector<std::unique_ptr<StringRecord>> spareRecords;
  std::vector<std::unique_ptr<BlockOwner>> spareOwners;
  static constexpr size_t kSpares = 64;
  std::vector<std::string> errors;

  struct Supply {
    bool withheld = false;
    int fromAsk = 0;  // 0: no rule; N: asks 1..N-1 answered null
    int asked = 0;    // asks since the rule was set
  };
  std::map<std::string, Supply, std::less<>> supply;
  struct RefusalRule {
    StandInHost::Refusal refuses;
    int calls = 0;    // calls since the rule was set
    int refused = 0;  // of them failed
  };
  std::map<std::string, RefusalRule, std::less<>> refusals;
  std::map<std::string, int, std::less<>> asks;
  int calls[kCountedCallCount] = {};
  int totalAsks = 0;
  bool tracing = false;
  std::vector<std::string> trace;

  std::vector<RegisteredMethod> methods;
  std::vector<int32_t> versions;
  std::vector<std::string> registrationErrors;

  std::vector<std::unique_ptr<LoadedModule>> modules;
  std::vector<std::filesystem::path> copies;  // fresh copies to remove at the end
};

// --- The current host (services.cpp) ----------------------------------------
// The host that the C services reach: the one whose Invoke / LoadModule is
// running on this thread, else the process-wide current host. May be null.
HostCore* CurrentCore();
void PushCurrent(HostCore* core);    // constructor: becomes current
void RemoveCurrent(HostCore* core);  // destructor: the previous one is current again
// Sets the thread's active host for the lifetime of the object.
class ActiveHostScope {
 public:
  explicit ActiveHostScope(HostCore* core);
  ~ActiveHostScope();
  ActiveHostScope(const ActiveHostScope&) = delete;
  ActiveHostScope& operator=(const ActiveHostScope&) = delete;

 private:
  HostCore* previous_;
};

void* KOVA_CALL Resolve(const char* name);  // the resolver handed to modules

// The global methods' declaration texts, byte for byte.
inline constexpr const char* kLenBDeclaration = "LenB( s as string ) as integer";
inline constexpr const char* kDefineEncodingDeclaration =
    "DefineEncoding( s as String, enc as TextEncoding ) as String";

// "null", "nil", an encoding's name, or "0x1234" for a foreign handle.
std::string EncodingLabel(TextEncoding encoding);
bool IsKnownEncoding(TextEncoding encoding);
std::string Hex(uintptr_t value);

// --- Loading (loader.cpp) -----------------------------------------------------
// Opens the library at `path` and finds its entry. On failure returns null
// and sets *error to the loader's message or "no KOVAPluginMain in <path>".
// `shownPath` is the path that messages name.
// `path` goes to the OS loader as it is.
std::unique_ptr<LoadedModule> OpenModule(const std::string& path, const std::string& shownPath,
                                         std::string* error);
// Copies `path` to a new, uniquely named file in the temporary directory.
bool MakeFreshCopy(const std::string& path, std::filesystem::path* copy, std::string* error);

}  // namespace detail
}  // namespace kovahost

#endif
