// A small stand-in for the scripting host: reference-counted strings with a
// byte length, a terminating zero byte and an encoding tag; the services a
// module looks up by name; method registration from declaration texts; and
// loading a module by path. It is instrumented for tests: look-ups are
// counted per name, every reference is tracked, any service can be withheld,
// supplied only from its Nth ask, or supplied but made to fail chosen calls,
// input strings end at a guard page, and new strings are poisoned so that an
// unwritten byte shows.
//
// One StandInHost is current at a time (the services are plain C functions
// and reach it through a process-wide pointer). Its members may be called
// from several threads at once.
#ifndef KOVA_HOST_STAND_IN_HOST_H
#define KOVA_HOST_STAND_IN_HOST_H

#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "../abi/kova_abi.h"

namespace kovahost {

// The byte that fills a new string until its writer overwrites it.
inline constexpr uint8_t kPoisonByte = 0xCD;

// Encoding tags of the stand-in host. 0x0600 is the one a module relies on.
inline constexpr uint32_t kEncodingNone = 0;
inline constexpr uint32_t kEncodingUsAscii = 0x0600;
inline constexpr uint32_t kEncodingUtf8 = 0x08000100;
inline constexpr uint32_t kEncodingIsoLatin1 = 0x0201;

// The host's TextEncoding objects, found by name ("US-ASCII", "UTF-8",
// "ISO-8859-1" and a few aliases, case-insensitive). Null for an unknown name.
TextEncoding FindTextEncoding(std::string_view name);
uint32_t TextEncodingCode(TextEncoding encoding);     // kEncodingNone for null
const char* TextEncodingName(TextEncoding encoding);  // "nil" for null
std::vector<std::string> TextEncodingNames();

enum class ParamType { String, Integer, TextEncoding, Unknown };

struct Parameter {
  std::string name;
  ParamType type = ParamType::Unknown;
  std::string typeText;                    // as declared, e.g. "Integer"
  std::optional<std::string> defaultText;  // e.g. "76", "nil"
};

struct RegisteredMethod {
  std::string declaration;  // the text as the module gave it
  std::string name;
  std::vector<Parameter> parameters;
  std::string returnTypeText;
  MethodDefinition record;  // a copy of the six words
};

// Parses "Name(p As T [= default], ...) As R"; keywords in any case.
std::optional<RegisteredMethod> ParseDeclaration(std::string_view declaration, std::string* error);

// A second argument as a host program would pass it.
struct Argument {
  enum class Kind { Integer, Encoding } kind;
  int32_t integer = 0;
  TextEncoding encoding = nullptr;
  static Argument Int(int32_t v) { return {Kind::Integer, v, nullptr}; }
  static Argument Enc(TextEncoding e) { return {Kind::Encoding, 0, e}; }
};

struct LoadedModule;  // opaque: a loaded library and its entry

class StandInHost {
 public:
  StandInHost();  // becomes the current host
  ~StandInHost();
  StandInHost(const StandInHost&) = delete;
  StandInHost& operator=(const StandInHost&) = delete;

  // --- Loading -----------------------------------------------------------
  // Loads the module at path and calls its entry with this host's resolver.
  // fresh: load a private copy, so that the module starts cold (its
  // process-wide state unset) even if the same path was loaded before.
  // On failure returns false and sets *error to the loader's own message.
  bool LoadModule(const std::string& path, bool fresh, std::string* error);
  // The same, but the entry gets `resolver` (null: a host that hands none).
  bool LoadModuleWith(const std::string& path, bool fresh, HostResolver resolver,
                      std::string* error);
  HostResolver Resolver() const;

  // --- Registration, as the module reported it ----------------------------
  const std::vector<RegisteredMethod>& Methods() const;
  std::vector<int32_t> ReportedVersions() const;        // one entry per call
  std::vector<std::string> RegistrationErrors() const;  // unparsable texts

  // Calls a registered method by name (case-insensitive) as a host program
  // would: the declared second argument's default is filled in when absent.
  // Calls may run on many threads at once, but not while LoadModule runs.
  // Returns false (with *error) for an unknown name or a bad argument.
  bool Invoke(std::string_view method, HostString data, std::optional<Argument> second,
              HostString* result, std::string* error);

  // --- Strings ------------------------------------------------------------
  // A string holding one reference for the caller. Its terminating zero byte
  // is the last byte before a guard page: a read past it faults.
  HostString NewString(std::string_view bytes, uint32_t encoding = kEncodingNone);
  // The same layout, `length` copies of `fill`, made without a copy of the
  // caller's: for inputs near the size limits. Zero-filled pages cost no
  // memory until written.
  HostString NewFilledString(int32_t length, uint8_t fill);
  // A string of `length` bytes that the caller fills in place through
  // *bytes before handing it on, so that a large input is read straight into
  // it instead of through a copy. Checked or plain as the setting is; the
  // bytes hold poison (checked) or whatever the heap gave (plain). Null, with
  // *bytes null, when the memory cannot be had.
  HostString NewStringToFill(int32_t length, char** bytes, uint32_t encoding = kEncodingNone);
  void Release(HostString s);  // gives back one reference
  // Off: new strings come from plain aligned heap memory, without guard page
  // or poison, as a production host would make them: for measurements, and
  // for the tool unless it is asked for checked strings.
  void SetCheckedStrings(bool on);
  // On: plain strings of 2 MiB or more come in large pages where the system
  // has them (Linux), for a program that fills hundreds of megabytes at
  // once; off (the default) for measurements of the heap as it is.
  void SetLargePages(bool on);
  std::string Bytes(HostString s) const;
  std::string_view View(HostString s) const;  // valid while s holds a reference
  int32_t Length(HostString s) const;
  uint32_t Encoding(HostString s) const;
  int32_t References(HostString s) const;
  uint8_t TerminatingByte(HostString s) const;
  size_t LiveStrings() const;  // strings with references outstanding
  // Leaks are not errors here; over-releases, unknown handles, writes past a
  // terminating byte and the like are, with a one-line description each.
  std::vector<std::string> Errors() const;

  // --- Instrumentation ----------------------------------------------------
  // A name as the resolver sees it ("KOVALockString"), or a global method's
  // name ("LenB", "DefineEncoding") for KOVALoadGlobalMethod.
  void Withhold(std::string_view name);                      // always null
  void SupplyFromAsk(std::string_view name, int askNumber);  // null before it
  void SupplyAll();                                          // undo the above
  // A service that is supplied but fails the calls `refuses` picks, as a
  // host out of memory or handed a string it cannot read would:
  // StringGetCString, KOVABuildString and DefineEncoding answer null, LenB
  // answers -1. `refuses` gets the call's string (null for KOVABuildString)
  // and the call's number among that service's calls since the rule was set
  // (from 1); it runs under the host's lock, so it must not call the host.
  // E.g. the bytes of every string but the input:
  //   host.Refuse("StringGetCString", [data](HostString s, int) { return s != data; });
  // or every KOVABuildString from the third on:
  //   host.Refuse("KOVABuildString", [](HostString, int call) { return call >= 3; });
  using Refusal = std::function<bool(HostString s, int call)>;
  void Refuse(std::string_view service, Refusal refuses);
  void RefuseNone();                             // undo every Refuse
  int Refusals(std::string_view service) const;  // calls refused so far
  int Asks(std::string_view name) const;         // resolver or global-method asks
  int TotalAsks() const;
  void ResetAsks();
  int Calls(std::string_view service) const;  // calls of a service or global method
  void ResetCalls();
  // Every service call as a line ("KOVALockString(s1)"), while enabled.
  void SetTracing(bool on);
  std::vector<std::string> Trace() const;
  void ClearTrace();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace kovahost

#endif
