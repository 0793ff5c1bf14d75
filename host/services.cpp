// The host's C services, the resolver that names them, the two global
// methods LenB and DefineEncoding, and the process-wide current host.
#include <stdio.h>
#include <string.h>

#include <atomic>

#include "internal.h"

namespace kovahost::detail {

// --- The current host --------------------------------------------------------

namespace {

// Function-local statics are built on first use, so a host constructed during another file's
// static initialization finds the mutex and the stack ready.
std::mutex& HostsMutex() {
  static std::mutex mutex;
  return mutex;
}
// Hosts in order of construction; the last is current.
std::vector<HostCore*>& HostStack() {
  static std::vector<HostCore*> stack;
  return stack;
}
// Mirrors the last entry of HostStack() so that CurrentCore can read it without HostsMutex; it is
// stored only while that mutex is held.
std::atomic<HostCore*> currentCore{nullptr};
// The host whose Invoke or LoadModule runs on this thread, if any.
thread_local HostCore* activeCore = nullptr;

}  // namespace

// The thread's own host wins, so a module run by an older host still reaches that one after a
// newer host has been constructed. The pointer keeps nothing alive: the host must outlive the call
// that uses it.
HostCore* CurrentCore() {
  if (activeCore != nullptr) return activeCore;
  return currentCore.load(std::memory_order_acquire);
}

void PushCurrent(HostCore* core) {
  std::lock_guard<std::mutex> lock(HostsMutex());
  HostStack().push_back(core);
  // The release store pairs with the acquire load in CurrentCore: a thread that sees this pointer
  // also sees what was written to the host before the push.
  currentCore.store(core, std::memory_order_release);
}

void RemoveCurrent(HostCore* core) {
  std::lock_guard<std::mutex> lock(HostsMutex());
  std::vector<HostCore*>& stack = HostStack();
  // Searches the whole stack because hosts may go in any order. With A, B, C constructed in turn,
  // destroying B leaves A, C and C stays current; destroying C first makes B current.
  for (auto it = stack.begin(); it != stack.end(); ++it) {
    if (*it == core) {
      stack.erase(it);
      break;
    }
  }
  // Destroyed in reverse order of construction, this is the previous host.
  currentCore.store(stack.empty() ? nullptr : stack.back(), std::memory_order_release);
}

// Saving the earlier value lets scopes nest on a thread, as when a module run by one host causes
// another to be invoked. Scopes must end in reverse order, on the thread that began them.
ActiveHostScope::ActiveHostScope(HostCore* core) : previous_(activeCore) { activeCore = core; }
ActiveHostScope::~ActiveHostScope() { activeCore = previous_; }

// --- Asks and calls ----------------------------------------------------------

namespace {

// The maps compare with std::less<>, so find takes the string_view as it is; a std::string is
// built only the first time a name is seen.
template <class Map>
typename Map::mapped_type& Entry(Map& map, std::string_view name) {
  auto found = map.find(name);
  if (found == map.end()) found = map.emplace(std::string(name), typename Map::mapped_type{}).first;
  return found->second;
}

}  // namespace

// The ask is counted before anything is decided, so unknown and withheld names show up in the
// counts too. Rules are consulted only for a non-null pointer, hence an unknown ask never advances
// a rule.
void* HostCore::AnswerAskLocked(std::string_view name, void* pointer, const char** outcome) {
  ++Entry(asks, name);
  ++totalAsks;
  if (pointer == nullptr) {
    *outcome = "unknown";
    return nullptr;
  }
  const auto rule = supply.find(name);
  if (rule != supply.end()) {
    if (rule->second.withheld) {
      *outcome = "withheld";
      return nullptr;
    }
    // With fromAsk 3, the first two asks raise asked to 1 and 2 and get null; the third makes it
    // 3, which is no longer below the limit, and is supplied. With fromAsk 0 the counter stands
    // still.
    if (rule->second.fromAsk > 0 && ++rule->second.asked < rule->second.fromAsk) {
      *outcome = "not supplied yet";
      return nullptr;
    }
  }
  *outcome = "supplied";
  return pointer;
}

bool HostCore::RefusesLocked(std::string_view service, HostString s) {
  if (refusals.empty()) return false;  // the common case: no name to look up
  const auto found = refusals.find(service);
  if (found == refusals.end()) return false;
  RefusalRule& rule = found->second;
  // The call number is raised before the rule sees it, so the first call is 1. The rule runs with
  // the host's mutex held and must not call anything that takes it again, as std::mutex is not
  // recursive.
  if (!rule.refuses(s, ++rule.calls)) return false;
  ++rule.refused;
  return true;
}

// --- Encodings in trace lines ------------------------------------------------

std::string EncodingLabel(TextEncoding encoding) {
  if (encoding == nullptr) return "nil";
  // A foreign handle is shown by its address and never reaches TextEncodingName.
  if (!IsKnownEncoding(encoding)) return Hex(reinterpret_cast<uintptr_t>(encoding));
  return TextEncodingName(encoding);
}

namespace {

std::string Quoted(const char* text) {
  if (text == nullptr) return "null";
  return "\"" + std::string(text) + "\"";
}

// The leading name of a declaration text ("LenB" of "LenB( s ..."), trimmed.
std::string_view DeclaredName(std::string_view text) {
  size_t begin = 0;
  while (begin < text.size() && (text[begin] == ' ' || text[begin] == '\t')) ++begin;
  size_t end = begin;
  while (end < text.size() && text[end] != '(' && text[end] != ' ' && text[end] != '\t') ++end;
  // For "LenB( s as string )" begin is 0 and end is 4. Blank text, or text that starts with a
  // parenthesis, gives an empty view. The view points into the caller's text and must not outlive
  // it.
  return text.substr(begin, end - begin);
}

// Each service takes the host once: it counts the call and traces it under
// the lock, so that the trace is in call order. A trace line is only built
// while tracing is on: measurements run with it off.
#define KOVA_TRACE(core, line)                      \
  do {                                              \
    if ((core)->tracing) (core)->TraceLocked(line); \
  } while (0)
// Not wrapped in do/while, because core and lock have to live on in the calling function: the
// mutex is then held until it returns. A void service passes no fallback, which leaves a plain
// return.
#define KOVA_HOST_OR(fallback)                      \
  HostCore* core = kovahost::detail::CurrentCore(); \
  if (core == nullptr) return fallback;             \
  std::unique_lock<std::mutex> lock(core->mutex)

}  // namespace
}  // namespace kovahost::detail

using kovahost::detail::CountedCall;
using kovahost::detail::HostCore;
using kovahost::detail::Lookup;
using kovahost::detail::StringRecord;

extern "C" {

static void KOVA_CALL ServiceLockString(HostString s) {
  KOVA_HOST_OR();
  core->CountCallLocked(CountedCall::LockString);
  KOVA_TRACE(core, "KOVALockString(" + core->NameLocked(s) + ")");
  Lookup status;
  StringRecord* record = core->FindLocked(s, &status);
  if (record == nullptr) {
    core->ReportBadHandleLocked("KOVALockString", s, status);
    return;
  }
  // Each lock adds one reference, to be given back through KOVAUnlockString.
  ++record->references;
}

static void KOVA_CALL ServiceUnlockString(HostString s) {
  HostCore* core = kovahost::detail::CurrentCore();
  if (core == nullptr) return;
  // Unlock takes the mutex itself, so it must not be held here; that is why this service does
  // without KOVA_HOST_OR.
  core->Unlock(s, "KOVAUnlockString", /*serviceCall=*/true);
}

static char* KOVA_CALL ServiceGetCString(HostString s) {
  KOVA_HOST_OR(nullptr);
  core->CountCallLocked(CountedCall::GetCString);
  Lookup status;
  StringRecord* record = core->FindLocked(s, &status);
  if (record == nullptr) {
    KOVA_TRACE(core, "StringGetCString(" + core->NameLocked(s) + ") -> null");
    core->ReportBadHandleLocked("StringGetCString", s, status);
    return nullptr;
  }
  // Asked only after the handle proved live, so calls with a bad handle do not advance the rule's
  // call number.
  if (core->RefusesLocked("StringGetCString", s)) {
    KOVA_TRACE(core, "StringGetCString(" + core->NameLocked(s) + ") -> null (refused)");
    return nullptr;
  }
  KOVA_TRACE(core, "StringGetCString(" + core->NameLocked(s) + ")");
  // This is the block itself, not a copy, and no reference is added: the caller must hold one for
  // as long as it uses the pointer. Strings made by DefineEncoding share these bytes, so a write
  // would show in both.
  return record->block.bytes;
}

static HostString KOVA_CALL ServiceBuildString(const char* contents, int32_t byteCount) {
  HostCore* core = kovahost::detail::CurrentCore();
  if (core == nullptr) return nullptr;
  auto call = [&] {
    return std::string("KOVABuildString(") + (contents ? "contents" : "null") + ", " +
           std::to_string(byteCount) + ")";
  };
  // Handled ahead of the refusal rule: a negative count is counted as a call and recorded as an
  // error, but does not advance the rule.
  if (byteCount < 0) {
    std::lock_guard<std::mutex> lock(core->mutex);
    core->CountCallLocked(CountedCall::BuildString);
    KOVA_TRACE(core, call() + " -> null");
    core->AddErrorLocked(call() + ": negative byte count");
    return nullptr;
  }
  bool tracing = false;
  {
    std::lock_guard<std::mutex> lock(core->mutex);
    core->CountCallLocked(CountedCall::BuildString);
    // No string exists yet, so the rule gets a null handle and can decide by the call number
    // alone.
    if (core->RefusesLocked("KOVABuildString", nullptr)) {
      KOVA_TRACE(core, call() + " -> null (refused)");
      return nullptr;
    }
    // Copied while the mutex is held, because it is read after the release. KOVA_TRACE tests the
    // live flag again, so tracing switched off in the meantime adds no line.
    tracing = core->tracing;
  }
  uint32_t serial = 0;
  HostString s = core->CreateString(contents, byteCount, kovahost::kEncodingNone, &serial);
  // The lock again only for the trace line, which names the new string.
  if (tracing) {
    std::lock_guard<std::mutex> lock(core->mutex);
    KOVA_TRACE(core, call() + " -> " + (s ? "s" + std::to_string(serial) : "null (no memory)"));
  }
  return s;
}

static void KOVA_CALL ServiceSetStringEncoding(HostString s, uint32_t encoding) {
  KOVA_HOST_OR();
  core->CountCallLocked(CountedCall::SetStringEncoding);
  // Tested here, not only in TraceLocked, so that the code is formatted only when a line is
  // wanted. The longest result, 0x and eight digits, fits the buffer with its terminator.
  if (core->tracing) {
    char code[16];
    snprintf(code, sizeof code, "0x%04x", static_cast<unsigned>(encoding));
    core->TraceLocked("KOVASetStringEncoding(" + core->NameLocked(s) + ", " + code + ")");
  }
  Lookup status;
  StringRecord* record = core->FindLocked(s, &status);
  if (record == nullptr) {
    core->ReportBadHandleLocked("KOVASetStringEncoding", s, status);
    return;
  }
  // The encoding belongs to the record, not to the shared block, so other strings over the same
  // bytes keep theirs.
  record->encoding = encoding;
}

static int32_t KOVA_CALL GlobalLenB(HostString s) {
  KOVA_HOST_OR(0);
  core->CountCallLocked(CountedCall::LenB);
  Lookup status;
  StringRecord* record = core->FindLocked(s, &status);
  int32_t length = record != nullptr ? record->length : 0;
  // A refused call answers -1, which no real length can be, whereas a bad handle answers 0 just as
  // an empty string does and is told apart by its error line.
  if (record != nullptr && core->RefusesLocked("LenB", s)) length = -1;
  KOVA_TRACE(core, "LenB(" + core->NameLocked(s) + ") -> " + std::to_string(length));
  if (record == nullptr) core->ReportBadHandleLocked("LenB", s, status);
  return length;
}

static HostString KOVA_CALL GlobalDefineEncoding(HostString s, TextEncoding encoding) {
  HostCore* core = kovahost::detail::CurrentCore();
  if (core == nullptr) return nullptr;
  // Looks s up through NameLocked, so it may be called only while the mutex is held.
  auto call = [&] {
    return "DefineEncoding(" + core->NameLocked(s) + ", " +
           kovahost::detail::EncodingLabel(encoding) + ")";
  };
  uint32_t code = kovahost::kEncodingNone;
  {
    std::lock_guard<std::mutex> lock(core->mutex);
    core->CountCallLocked(CountedCall::DefineEncoding);
    Lookup status;
    if (core->FindLocked(s, &status) == nullptr) {
      KOVA_TRACE(core, call() + " -> null");
      core->ReportBadHandleLocked("DefineEncoding", s, status);
      return nullptr;
    }
    if (core->RefusesLocked("DefineEncoding", s)) {
      KOVA_TRACE(core, call() + " -> null (refused)");
      return nullptr;
    }
    // An unknown encoding is recorded as an error but does not fail the call: code stays
    // kEncodingNone and the new string is made with that. Nil is accepted without an error line.
    if (encoding != nullptr && !kovahost::detail::IsKnownEncoding(encoding)) {
      core->AddErrorLocked(call() + ": not a TextEncoding of this host");
    } else {
      code = kovahost::TextEncodingCode(encoding);
    }
  }
  // The same bytes under the new encoding, without a copy; the caller holds
  // a reference on s for this call, so s is still live here.
  uint32_t serial = 0;
  // Runs with the mutex released, between the two locked sections. The result is a separate string
  // with its own reference, which the caller must give back; a null result is passed on.
  HostString result = core->ShareString(s, code, &serial);
  std::lock_guard<std::mutex> lock(core->mutex);
  KOVA_TRACE(core, call() + " -> " + (result ? "s" + std::to_string(serial) : "null"));
  return result;
}

static void* KOVA_CALL ServiceLoadGlobalMethod(const char* owner, const char* declaration) {
  KOVA_HOST_OR(nullptr);
  core->CountCallLocked(CountedCall::LoadGlobalMethod);
  // Built even when tracing is off, because the error line for an inexact declaration uses it too.
  const std::string call = std::string("resolve KOVALoadGlobalMethod(") +
                           (owner ? kovahost::detail::Quoted(owner) : "null") + ", " +
                           kovahost::detail::Quoted(declaration) + ")";
  if (declaration == nullptr) {
    KOVA_TRACE(core, call + " -> null");
    core->AddErrorLocked("KOVALoadGlobalMethod: null declaration text");
    return nullptr;
  }
  struct Global {
    const char* name;
    const char* declaration;
    void* function;
  };
  const Global globals[] = {
      {"LenB", kovahost::detail::kLenBDeclaration, reinterpret_cast<void*>(&GlobalLenB)},
      {"DefineEncoding", kovahost::detail::kDefineEncodingDeclaration,
       reinterpret_cast<void*>(&GlobalDefineEncoding)},
  };
  const std::string_view declared = kovahost::detail::DeclaredName(declaration);
  // Text without a leading name, such as "(x)", is counted under the whole text, so that the ask
  // still has a key.
  std::string_view askedName = declared.empty() ? std::string_view(declaration) : declared;
  void* pointer = nullptr;
  for (const Global& global : globals) {
    // Only a byte-exact text with a null owner yields a pointer. "lenb(s as string) as integer"
    // fails here, matches LenB by name below, and so leaves an error line and is counted under
    // "LenB" with a null pointer, which is answered as unknown.
    if (strcmp(declaration, global.declaration) == 0 && owner == nullptr) {
      askedName = global.name;
      pointer = global.function;
    } else if (kovahost::SameIgnoringCase(declared, global.name)) {
      // Meant for one of ours, but not byte-exact: a module bug worth a line.
      askedName = global.name;
      core->AddErrorLocked(call + ": expected owner null and the declaration \"" +
                           global.declaration + "\"");
    }
  }
  const char* outcome = "";
  // Global methods go through the same counts and supply rules as the services that Resolve names,
  // so LenB can be withheld just like KOVALockString.
  void* answer = core->AnswerAskLocked(askedName, pointer, &outcome);
  KOVA_TRACE(core, call + " -> " + outcome);
  return answer;
}

static void KOVA_CALL ServiceRegisterPluginVersion(int32_t version) {
  KOVA_HOST_OR();
  core->CountCallLocked(CountedCall::RegisterPluginVersion);
  KOVA_TRACE(core, "RegisterPluginVersion(" + std::to_string(version) + ")");
  // Appended, not overwritten, so a module that registers its version twice leaves two entries.
  core->versions.push_back(version);
}

static void KOVA_CALL ServicePluginRegisterMethod(const MethodDefinition* definition) {
  KOVA_HOST_OR();
  core->CountCallLocked(CountedCall::RegisterMethod);
  KOVA_TRACE(core, std::string("PluginRegisterMethod(") +
                       (definition ? kovahost::detail::Quoted(definition->declaration) : "null") +
                       ")");
  // A null definition is passed on as well; only the trace line above has to avoid reading its
  // declaration.
  core->RegisterLocked(definition);
}

}  // extern "C"

#undef KOVA_HOST_OR

namespace kovahost::detail {

void* KOVA_CALL Resolve(const char* name) {
  HostCore* core = CurrentCore();
  if (core == nullptr) return nullptr;
  std::lock_guard<std::mutex> lock(core->mutex);
  // A null name is an error and not an ask: it returns before AnswerAskLocked, so no count
  // changes.
  if (name == nullptr) {
    KOVA_TRACE(core, "resolve(null) -> null");
    core->AddErrorLocked("resolver asked with a null name");
    return nullptr;
  }
  struct Service {
    const char* name;
    void* function;
  };
  static const Service services[] = {
      {"KOVALockString", reinterpret_cast<void*>(&ServiceLockString)},
      {"KOVAUnlockString", reinterpret_cast<void*>(&ServiceUnlockString)},
      {"StringGetCString", reinterpret_cast<void*>(&ServiceGetCString)},
      {"KOVABuildString", reinterpret_cast<void*>(&ServiceBuildString)},
      {"KOVASetStringEncoding", reinterpret_cast<void*>(&ServiceSetStringEncoding)},
      {"KOVALoadGlobalMethod", reinterpret_cast<void*>(&ServiceLoadGlobalMethod)},
      {"RegisterPluginVersion", reinterpret_cast<void*>(&ServiceRegisterPluginVersion)},
      {"PluginRegisterMethod", reinterpret_cast<void*>(&ServicePluginRegisterMethod)},
  };
  void* pointer = nullptr;
  for (const Service& service : services) {
    // Names must match exactly, case included, unlike the name check in ServiceLoadGlobalMethod.
    // An unlisted name leaves pointer null, and the ask is still counted, as unknown.
    if (strcmp(name, service.name) == 0) pointer = service.function;
  }
  const char* outcome = "";
  void* answer = core->AnswerAskLocked(name, pointer, &outcome);
  KOVA_TRACE(core, "resolve(" + Quoted(name) + ") -> " + outcome);
  return answer;
}

}  // namespace kovahost::detail

#undef KOVA_TRACE
