// StandInHost: loading, registration, Invoke, and the test-facing views of
// strings and counters. The state lives in detail::HostCore.
#include "stand_in_host.h"

#include <charconv>

#include "internal.h"
#include "system_text.h"

namespace kovahost {

using detail::HostCore;
using detail::Lookup;
using detail::StringRecord;

// Loads plugin modules into the process, calls the methods they register and shows a test what
// they did to the host. Loading hands a module's entry a resolver while this host is active;
// Invoke later finds a registered record by name, picks a function type from the parsed
// declaration and calls through it. The string and instrumentation members are thin layers over
// one HostCore, guarded mostly by its mutex. HostCore functions ending in Locked expect that mutex
// to be held, while CreateString, ResizeString and Unlock take it themselves, so calling those
// under the lock would deadlock.
struct StandInHost::State {
  HostCore core;
};

namespace {

// Strips one enclosing pair of quotes and leaves inner ones alone: "UTF-8" with its quotes becomes
// the bare name. The size check keeps a lone quote mark from counting as both ends of a pair.
std::string Unquoted(std::string_view text) {
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
    return std::string(text.substr(1, text.size() - 2));
  }
  return std::string(text);
}

// Accepts a text only if the whole of it is a decimal int32. from_chars takes no leading plus, so
// one is dropped first. "76" and "+76" give 76; "76x" fails because stop is short of end, and
// "2147483648" fails as out of range. *value may have been written even when the result is false,
// as with "76x".
bool ParseInteger(std::string_view text, int32_t* value) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  const char* end = text.data() + text.size();
  const auto [stop, code] = std::from_chars(text.data(), end, *value);
  return code == std::errc() && stop == end && !text.empty();
}

const char* TypeWord(ParamType type) {
  switch (type) {
    case ParamType::String:
      return "String";
    case ParamType::Integer:
      return "Integer";
    case ParamType::TextEncoding:
      return "TextEncoding";
    case ParamType::Unknown:
      break;
  }
  return "Unknown";
}

}  // namespace

// --- Registration --------------------------------------------------------------

void HostCore::RegisterLocked(const MethodDefinition* definition) {
  // The caller holds the core's mutex. A record that can't be used leaves a line in
  // registrationErrors and is dropped; nothing is returned to tell the module.
  if (definition == nullptr) {
    registrationErrors.push_back("PluginRegisterMethod(null): no record");
    return;
  }
  if (definition->declaration == nullptr) {
    registrationErrors.push_back("PluginRegisterMethod: a record without a declaration text");
    return;
  }
  std::string error;
  std::optional<RegisteredMethod> parsed = ParseDeclaration(definition->declaration, &error);
  if (!parsed) {
    registrationErrors.push_back("\"" + std::string(definition->declaration) + "\": " + error);
    return;
  }
  // Copies the words of the record, not what they point to: the function pointer still leads into
  // the module's code.
  parsed->record = *definition;
  // Keeps names unique without regard to case, so registering "lenb" replaces "LenB". Invoke's
  // search relies on there being at most one match.
  for (RegisteredMethod& method : methods) {
    if (SameIgnoringCase(method.name, parsed->name)) {
      method = std::move(*parsed);  // registered again: replaced in place
      return;
    }
  }
  methods.push_back(std::move(*parsed));
}

// --- StandInHost -----------------------------------------------------------------

StandInHost::StandInHost() : state_(std::make_unique<State>()) {
  // The core's address stays good for the host's whole life, since it sits behind state_ and the
  // host can't be copied.
  detail::PushCurrent(&state_->core);
}

StandInHost::~StandInHost() {
  // Comes first because the services reach a host through a process-wide pointer, and the core is
  // destroyed as soon as this destructor ends.
  detail::RemoveCurrent(&state_->core);
  // The copies stay loaded; where the OS lets a loaded file go (not on
  // Windows), it goes now.
  for (const std::filesystem::path& copy : state_->core.copies) {
    // The error_code form of remove doesn't throw on a file system error; an exception leaving a
    // destructor would end the process.
    std::error_code ignored;
    std::filesystem::remove(copy, ignored);
  }
}

bool StandInHost::LoadModule(const std::string& path, bool fresh, std::string* error) {
  return LoadModuleWith(path, fresh, &detail::Resolve, error);
}

bool StandInHost::LoadModuleWith(const std::string& path, bool fresh, HostResolver resolver,
                                 std::string* error) {
  std::string ignored;
  // Gives the helpers below a string to write to, so that none of them has to deal with a null
  // error.
  if (error == nullptr) error = &ignored;
  HostCore& core = state_->core;
  std::string openPath = path;
  std::filesystem::path copy;
  if (fresh) {
    if (!detail::MakeFreshCopy(path, &copy, error)) return false;
    openPath = TextFromPath(copy);
  }
  std::unique_ptr<LoadedModule> module = detail::OpenModule(openPath, path, error);
  if (!module) {
    // The copy isn't in core.copies yet, so the destructor would not remove it.
    if (fresh) {
      std::error_code removeError;
      std::filesystem::remove(copy, removeError);
    }
    return false;
  }
  module->copy = copy;
  // Read out now, because module is null once it has been moved into core.modules.
  const KOVAPluginMainFn entry = module->entry;
  {
    // Held for the two lists only. The entry calls back into host services that take this same
    // non-recursive mutex, so it must be free again before the entry runs.
    std::lock_guard<std::mutex> lock(core.mutex);
    if (fresh) core.copies.push_back(copy);
    core.modules.push_back(std::move(module));
  }
  detail::ActiveHostScope active(&core);
  // True from here on means that the entry ran, not that its registrations were good; those
  // failures are in RegistrationErrors.
  entry(resolver);
  return true;
}

HostResolver StandInHost::Resolver() const { return &detail::Resolve; }

// Hands out the live vector without a lock, where the two getters below return copies. A load may
// add or replace elements, so don't hold the reference or its elements across one.
const std::vector<RegisteredMethod>& StandInHost::Methods() const { return state_->core.methods; }

std::vector<int32_t> StandInHost::ReportedVersions() const {
  std::lock_guard<std::mutex> lock(state_->core.mutex);
  return state_->core.versions;
}

std::vector<std::string> StandInHost::RegistrationErrors() const {
  std::lock_guard<std::mutex> lock(state_->core.mutex);
  return state_->core.registrationErrors;
}

bool StandInHost::Invoke(std::string_view method, HostString data, std::optional<Argument> second,
                         HostString* result, std::string* error) {
  // Null out-parameters are redirected to locals, and *result is cleared first, so each failing
  // path below leaves it null.
  std::string ignoredError;
  if (error == nullptr) error = &ignoredError;
  HostString ignoredResult = nullptr;
  if (result == nullptr) result = &ignoredResult;
  *result = nullptr;
  HostCore& core = state_->core;

  // Registrations change only while a module loads, never during calls, so
  // the record is used in place rather than copied for every call.
  const RegisteredMethod* match = nullptr;
  {
    // Released before the method is called, since the method will itself call services that lock.
    std::lock_guard<std::mutex> lock(core.mutex);
    for (const RegisteredMethod& registered : core.methods) {
      if (SameIgnoringCase(registered.name, method)) match = &registered;
    }
  }
  if (match == nullptr) {
    *error = "no method named \"" + std::string(method) + "\"";
    return false;
  }
  const RegisteredMethod& found = *match;
  const std::string& name = found.name;
  if (found.record.function == nullptr) {
    *error = name + ": the record has no function";
    return false;
  }
  const std::vector<Parameter>& parameters = found.parameters;
  // The casts below check nothing, so only three shapes get through: a String alone, or a String
  // with an Integer or a TextEncoding, each returning String. "F(n As Integer) As String" stops
  // here.
  if (parameters.empty() || parameters.size() > 2 || parameters[0].type != ParamType::String ||
      !SameIgnoringCase(found.returnTypeText, "String")) {
    *error = name + ": no call shape for \"" + found.declaration + "\"";
    return false;
  }

  if (parameters.size() == 1) {
    if (second) {
      *error = name + " takes no second argument";
      return false;
    }
    // The function type comes from the declaration text alone. A module whose text doesn't match
    // its real function gets a call with the wrong signature, which is undefined behaviour.
    const auto function = reinterpret_cast<StringMethodFn>(found.record.function);
    detail::ActiveHostScope active(&core);
    *result = function(data);
    return true;
  }

  const Parameter& parameter = parameters[1];
  switch (parameter.type) {
    case ParamType::Integer: {
      int32_t value = 0;
      // A passed argument wins over the default and must be of the declared kind; nothing is
      // converted. With a default of "76" and no argument, ParseInteger makes value 76; with
      // neither, the call is refused.
      if (second) {
        if (second->kind != Argument::Kind::Integer) {
          *error = name + ": " + parameter.name + " must be an Integer";
          return false;
        }
        value = second->integer;
      } else if (!parameter.defaultText) {
        *error = name + ": " + parameter.name + " is required (no default)";
        return false;
      } else if (!ParseInteger(*parameter.defaultText, &value)) {
        *error = name + ": default \"" + *parameter.defaultText + "\" of " + parameter.name +
                 " is not an Integer";
        return false;
      }
      const auto function = reinterpret_cast<StringIntegerMethodFn>(found.record.function);
      detail::ActiveHostScope active(&core);
      *result = function(data, value);
      return true;
    }
    case ParamType::TextEncoding: {
      TextEncoding encoding = nullptr;
      if (second) {
        if (second->kind != Argument::Kind::Encoding) {
          *error = name + ": " + parameter.name + " must be a TextEncoding";
          return false;
        }
        encoding = second->encoding;
      } else if (!parameter.defaultText) {
        *error = name + ": " + parameter.name + " is required (no default)";
        return false;
      } else if (!SameIgnoringCase(*parameter.defaultText, "nil")) {
        // A default of nil never gets here and leaves encoding null, which the method receives as
        // it is. Other defaults are looked up by name with their quotes removed, and an unknown
        // name is an error, so it can't pass for nil.
        encoding = FindTextEncoding(Unquoted(*parameter.defaultText));
        if (encoding == nullptr) {
          *error = name + ": default \"" + *parameter.defaultText + "\" of " + parameter.name +
                   " is not a TextEncoding";
          return false;
        }
      }
      const auto function = reinterpret_cast<StringObjectMethodFn>(found.record.function);
      detail::ActiveHostScope active(&core);
      *result = function(data, encoding);
      return true;
    }
    // Both leave the switch for the error below, e.g. a method declared with two String
    // parameters.
    case ParamType::String:
    case ParamType::Unknown:
      break;
  }
  *error = name + ": no call shape for a second parameter of type " + TypeWord(parameter.type) +
           " (" + parameter.typeText + ")";
  return false;
}

// --- Strings -----------------------------------------------------------------------

HostString StandInHost::NewString(std::string_view bytes, uint32_t encoding) {
  HostCore& core = state_->core;
  // Records hold lengths as int32_t, so a larger size would be cut by the cast below. INT32_MAX
  // itself passes; the allocators add the terminating byte in size_t.
  if (bytes.size() > static_cast<size_t>(INT32_MAX)) {
    std::lock_guard<std::mutex> lock(core.mutex);
    core.AddErrorLocked("NewString: " + std::to_string(bytes.size()) + " bytes is too long");
    return nullptr;
  }
  const int32_t length = static_cast<int32_t>(bytes.size());
  // CreateString reads null contents as "to be filled later", and an empty view may carry a null
  // pointer, hence the "".
  HostString s = core.CreateString(length > 0 ? bytes.data() : "", length, encoding, nullptr);
  if (s == nullptr) {
    std::lock_guard<std::mutex> lock(core.mutex);
    core.AddErrorLocked("NewString: no memory for " + std::to_string(length) + " bytes");
  }
  return s;
}

HostString StandInHost::NewFilledString(int32_t length, uint8_t fill) {
  HostCore& core = state_->core;
  // Goes to guarded memory whatever SetCheckedStrings says. A negative length skips the allocation
  // and ends in the same error line.
  HostString s = length >= 0 ? core.CreateFilledString(length, fill, kEncodingNone) : nullptr;
  if (s == nullptr) {
    std::lock_guard<std::mutex> lock(core.mutex);
    core.AddErrorLocked("NewFilledString: no memory for " + std::to_string(length) + " bytes");
  }
  return s;
}

HostString StandInHost::NewStringToFill(int32_t length, char** bytes, uint32_t encoding) {
  HostCore& core = state_->core;
  *bytes = nullptr;
  HostString s = length >= 0 ? core.CreateString(nullptr, length, encoding, nullptr) : nullptr;
  // Taken only after CreateString, which locks for itself.
  std::lock_guard<std::mutex> lock(core.mutex);
  if (s == nullptr) {
    core.AddErrorLocked("NewStringToFill: no memory for " + std::to_string(length) + " bytes");
    return nullptr;
  }
  // FindLocked needs somewhere to put a status; the string was just made with one reference, so it
  // is live. The terminating zero is already in place, and the caller may write only the `length`
  // bytes before it, because the last release checks that byte.
  Lookup status;
  *bytes = core.FindLocked(s, &status)->block.bytes;
  return s;
}

bool StandInHost::ResizeStringToFill(HostString s, int32_t length, char** bytes) {
  HostCore& core = state_->core;
  // Succeeds only for a string with one reference whose block no other string shares. The handle
  // stays the same but the bytes may move, so earlier pointers and views are dead. Going from 100
  // to 40 bytes keeps the first 40 and puts a new zero after them. On failure the string and
  // *bytes are unchanged.
  char* resized = length >= 0 ? core.ResizeString(s, length) : nullptr;
  if (resized == nullptr) {
    std::lock_guard<std::mutex> lock(core.mutex);
    core.AddErrorLocked("ResizeStringToFill(" + core.NameLocked(s) +
                        "): no string of its maker's, " + "or no memory, for " +
                        std::to_string(length) + " bytes");
    return false;
  }
  *bytes = resized;
  return true;
}

void StandInHost::Release(HostString s) {
  if (s == nullptr) return;  // releasing nil does nothing, as in a host program
  // Not being a service call, this adds nothing to the unlock count or the trace, though a bad
  // handle is still logged under "Release".
  state_->core.Unlock(s, "Release", /*serviceCall=*/false);
}

namespace {

// The live record of s, or null with an error line naming `who`.
StringRecord* LiveRecordLocked(HostCore& core, HostString s, const char* who) {
  // The record may be used only while the caller holds the mutex: the last Unlock recycles it for
  // another string. A freed string leaves an empty slot behind, which is how its error differs
  // from that for an unknown handle.
  Lookup status;
  StringRecord* record = core.FindLocked(s, &status);
  if (record == nullptr) core.ReportBadHandleLocked(who, s, status);
  return record;
}

}  // namespace

std::string StandInHost::Bytes(HostString s) const {
  std::lock_guard<std::mutex> lock(state_->core.mutex);
  const StringRecord* record = LiveRecordLocked(state_->core, s, "Bytes");
  if (record == nullptr) return std::string();
  // The explicit length keeps zero bytes inside the string.
  return std::string(record->block.bytes, static_cast<size_t>(record->length));
}

void StandInHost::SetCheckedStrings(bool on) {
  // Affects strings made from now on. Each block remembers how it was allocated, so older ones are
  // still resized and freed the right way. CreateString reads the flag without the mutex, hence an
  // atomic.
  state_->core.checkedStrings.store(on, std::memory_order_relaxed);
}

void StandInHost::SetLargePages(bool on) {
  state_->core.largePages.store(on, std::memory_order_relaxed);
}

std::string_view StandInHost::View(HostString s) const {
  std::lock_guard<std::mutex> lock(state_->core.mutex);
  const StringRecord* record = LiveRecordLocked(state_->core, s, "View");
  if (record == nullptr) return std::string_view();
  // The view outlives the lock. The last release or a resize ends it, and a plain block may then
  // be given to another string.
  return std::string_view(record->block.bytes, static_cast<size_t>(record->length));
}

int32_t StandInHost::Length(HostString s) const {
  std::lock_guard<std::mutex> lock(state_->core.mutex);
  const StringRecord* record = LiveRecordLocked(state_->core, s, "Length");
  // A bad handle reads as 0, just like an empty string; the line added to Errors tells them apart.
  return record != nullptr ? record->length : 0;
}

uint32_t StandInHost::Encoding(HostString s) const {
  std::lock_guard<std::mutex> lock(state_->core.mutex);
  const StringRecord* record = LiveRecordLocked(state_->core, s, "Encoding");
  return record != nullptr ? record->encoding : kEncodingNone;
}

int32_t StandInHost::References(HostString s) const {
  std::lock_guard<std::mutex> lock(state_->core.mutex);
  Lookup status;
  // Looks the string up directly, not through LiveRecordLocked, so that asking about a freed
  // string adds no error.
  const StringRecord* record = state_->core.FindLocked(s, &status);
  return record != nullptr ? record->references : 0;  // 0 for a freed or unknown string
}

uint8_t StandInHost::TerminatingByte(HostString s) const {
  std::lock_guard<std::mutex> lock(state_->core.mutex);
  const StringRecord* record = LiveRecordLocked(state_->core, s, "TerminatingByte");
  // Within the block, since both allocators reserve length + 1 bytes.
  return record != nullptr ? static_cast<uint8_t>(record->block.bytes[record->length]) : 0;
}

size_t StandInHost::LiveStrings() const {
  std::lock_guard<std::mutex> lock(state_->core.mutex);
  // Counts strings, not references: one string held three times counts once.
  return state_->core.liveStrings;
}

std::vector<std::string> StandInHost::Errors() const {
  std::lock_guard<std::mutex> lock(state_->core.mutex);
  return state_->core.errors;
}

// --- Instrumentation -----------------------------------------------------------------

void StandInHost::Withhold(std::string_view name) {
  std::lock_guard<std::mutex> lock(state_->core.mutex);
  auto& rules = state_->core.supply;
  auto rule = rules.find(name);
  // Sets only the withheld flag, so an ask number set earlier for this name stays in the rule.
  if (rule == rules.end()) rule = rules.emplace(std::string(name), HostCore::Supply{}).first;
  rule->second.withheld = true;
}

void StandInHost::SupplyFromAsk(std::string_view name, int askNumber) {
  std::lock_guard<std::mutex> lock(state_->core.mutex);
  // A new rule replaces the old one whole, so this also undoes an earlier Withhold of the same
  // name. With askNumber 3, asks 1 and 2 get null.
  HostCore::Supply rule;
  rule.fromAsk = askNumber;
  state_->core.supply.insert_or_assign(std::string(name), rule);
}

void StandInHost::SupplyAll() {
  std::lock_guard<std::mutex> lock(state_->core.mutex);
  // Drops the rules but not the ask counts, which ResetAsks clears.
  state_->core.supply.clear();
}

void StandInHost::Refuse(std::string_view service, Refusal refuses) {
  std::lock_guard<std::mutex> lock(state_->core.mutex);
  // Starting from a new rule restarts the counts for this service, even if it was being refused
  // before.
  HostCore::RefusalRule rule;
  rule.refuses = std::move(refuses);
  state_->core.refusals.insert_or_assign(std::string(service), std::move(rule));
}

void StandInHost::RefuseNone() {
  std::lock_guard<std::mutex> lock(state_->core.mutex);
  // The refused counts live in the rules and go with them, so read Refusals first.
  state_->core.refusals.clear();
}

int StandInHost::Refusals(std::string_view service) const {
  std::lock_guard<std::mutex> lock(state_->core.mutex);
  const auto found = state_->core.refusals.find(service);
  return found != state_->core.refusals.end() ? found->second.refused : 0;
}

int StandInHost::Asks(std::string_view name) const {
  std::lock_guard<std::mutex> lock(state_->core.mutex);
  const auto found = state_->core.asks.find(name);
  return found != state_->core.asks.end() ? found->second : 0;
}

int StandInHost::TotalAsks() const {
  std::lock_guard<std::mutex> lock(state_->core.mutex);
  return state_->core.totalAsks;
}

void StandInHost::ResetAsks() {
  std::lock_guard<std::mutex> lock(state_->core.mutex);
  // Cleared under one lock, so no ask can land between the two and leave the total out of step
  // with the names.
  state_->core.asks.clear();
  state_->core.totalAsks = 0;
}

int StandInHost::Calls(std::string_view service) const {
  std::lock_guard<std::mutex> lock(state_->core.mutex);
  // The same index ties a name to its count, so the two arrays must keep one order. A misspelt
  // name gives 0, not an error.
  for (int i = 0; i < detail::kCountedCallCount; ++i) {
    if (service == detail::kCountedCallNames[i]) return state_->core.calls[i];
  }
  return 0;
}

void StandInHost::ResetCalls() {
  std::lock_guard<std::mutex> lock(state_->core.mutex);
  for (int& count : state_->core.calls) count = 0;
}

void StandInHost::SetTracing(bool on) {
  std::lock_guard<std::mutex> lock(state_->core.mutex);
  // Lines already collected stay when tracing goes off; ClearTrace removes them and leaves this
  // flag alone.
  state_->core.tracing = on;
}

std::vector<std::string> StandInHost::Trace() const {
  std::lock_guard<std::mutex> lock(state_->core.mutex);
  return state_->core.trace;
}

void StandInHost::ClearTrace() {
  std::lock_guard<std::mutex> lock(state_->core.mutex);
  state_->core.trace.clear();
}

}  // namespace kovahost
