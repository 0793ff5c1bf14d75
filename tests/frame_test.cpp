// The method frame and the registration, each on a cold copy of the module
// in a host of the test's own, so that every service slot starts empty.
#include <memory>

#include "module_test.h"

namespace {

using kovahost::Argument;
using kovahost::StandInHost;

const char* const kMethodNames[] = {"EncodeBase64",          "DecodeBase64",
                                    "EncodeQuotedPrintable", "DecodeQuotedPrintable",
                                    "EncodeURLComponent",    "DecodeURLComponent"};

// A host of the test's own with a cold module; `prepare` withholds services
// before the module is loaded.
template <class Prepare>
std::unique_ptr<StandInHost> ColdModule(Prepare prepare) {
  auto host = std::make_unique<StandInHost>();
  prepare(*host);
  std::string error;
  EXPECT_TRUE(host->LoadModule(ModulePath(), /*fresh=*/true, &error)) << error;
  return host;
}
std::unique_ptr<StandInHost> ColdModule() {
  return ColdModule([](StandInHost&) {});
}

// The service names of a trace, without their arguments.
std::vector<std::string> ServiceNames(const std::vector<std::string>& trace) {
  std::vector<std::string> names;
  for (const std::string& line : trace) {
    if (line.rfind("resolve", 0) == 0) continue;  // look-ups are counted elsewhere
    names.push_back(line.substr(0, line.find('(')));
  }
  return names;
}

TEST(Registration, SixRecordsInOrderWithTheirTextsAndWords) {
  auto host = ColdModule();
  const std::vector<std::string> declarations = {
      "EncodeBase64(data As String, lineWrap As Integer = 76) As String",
      "DecodeBase64(data As String, encoding as TextEncoding = nil) As String",
      "EncodeQuotedPrintable(data As String) As String",
      "DecodeQuotedPrintable(data As String, encoding as TextEncoding = nil) As String",
      "EncodeURLComponent(data As String) As String",
      "DecodeURLComponent(data As String, encoding as TextEncoding = nil) As String",
  };
  const auto& methods = host->Methods();
  ASSERT_EQ(methods.size(), declarations.size());
  for (size_t i = 0; i < methods.size(); ++i) {
    EXPECT_EQ(methods[i].name, kMethodNames[i]);
    EXPECT_EQ(methods[i].declaration, declarations[i]);
    EXPECT_EQ(std::string(methods[i].record.declaration), declarations[i]);
    EXPECT_NE(methods[i].record.function, nullptr);
    EXPECT_EQ(methods[i].record.reserved, nullptr);
    EXPECT_EQ(methods[i].record.word4, 4);
    EXPECT_EQ(methods[i].record.word5, 0);
    EXPECT_EQ(methods[i].record.word6, 0);
  }
  EXPECT_EQ(host->ReportedVersions(), std::vector<int32_t>{13});
  EXPECT_EQ(host->Asks("RegisterPluginVersion"), 1);
  EXPECT_EQ(host->Asks("PluginRegisterMethod"), 1);
  EXPECT_TRUE(host->RegistrationErrors().empty());
}

TEST(Registration, WithoutPluginRegisterMethodAsksOncePerRecord) {
  auto host = ColdModule([](StandInHost& h) { h.Withhold("PluginRegisterMethod"); });
  EXPECT_EQ(host->Asks("PluginRegisterMethod"), 6);
  EXPECT_TRUE(host->Methods().empty());
  EXPECT_EQ(host->ReportedVersions(), std::vector<int32_t>{13});
}

TEST(Registration, WithoutRegisterPluginVersionStillRegistersAll) {
  auto host = ColdModule([](StandInHost& h) { h.Withhold("RegisterPluginVersion"); });
  EXPECT_TRUE(host->ReportedVersions().empty());
  EXPECT_EQ(host->Methods().size(), 6u);
}

TEST(Registration, PluginRegisterMethodSuppliedLateIsTakenUpThen) {
  auto host = ColdModule([](StandInHost& h) { h.SupplyFromAsk("PluginRegisterMethod", 3); });
  ASSERT_EQ(host->Methods().size(), 4u);
  EXPECT_EQ(host->Methods()[0].name, "EncodeQuotedPrintable");
  EXPECT_EQ(host->Asks("PluginRegisterMethod"), 3);
}

// A host that hands no resolver: nothing to ask, so nothing is registered,
// and the entry returns without a call.
TEST(Registration, WithoutAResolverRegistersNothing) {
  StandInHost host;
  host.SetTracing(true);
  std::string error;
  ASSERT_TRUE(host.LoadModuleWith(ModulePath(), /*fresh=*/true, nullptr, &error)) << error;
  EXPECT_TRUE(host.Methods().empty());
  EXPECT_TRUE(host.ReportedVersions().empty());
  EXPECT_EQ(host.TotalAsks(), 0);
  EXPECT_TRUE(host.Trace().empty());
  EXPECT_TRUE(host.Errors().empty());
}

TEST(Frame, NullDataGivesNullAndTheHostSeesNoCall) {
  auto host = ColdModule();
  host->SetTracing(true);
  host->ResetAsks();
  for (const char* method : kMethodNames) {
    HostString result = reinterpret_cast<HostString>(1);
    std::string error;
    ASSERT_TRUE(host->Invoke(method, nullptr, std::nullopt, &result, &error)) << error;
    EXPECT_EQ(result, nullptr) << method;
  }
  EXPECT_TRUE(host->Trace().empty());
  EXPECT_EQ(host->TotalAsks(), 0);
}

TEST(Frame, OnceEveryMethodHasRunNoFurtherLookUps) {
  auto host = ColdModule();
  for (const char* method : kMethodNames) CallMethod(*host, method, "data=");
  host->ResetAsks();
  for (const char* method : kMethodNames) CallMethod(*host, method, "more data");
  EXPECT_EQ(host->TotalAsks(), 0);
  // Each service was asked for once, by the first use that needed it.
  auto fresh = ColdModule();
  for (const char* method : kMethodNames) CallMethod(*fresh, method, "x");
  for (const char* name :
       {"KOVALockString", "KOVAUnlockString", "StringGetCString", "KOVABuildString",
        "KOVASetStringEncoding", "KOVALoadGlobalMethod", "LenB", "DefineEncoding"}) {
    EXPECT_EQ(fresh->Asks(name), 1) << name;
  }
}

// The service calls one method call makes, by name, in order.
std::vector<std::string> ServicesOfOneCall(StandInHost& host, const char* method,
                                           std::string_view input, std::optional<Argument> second) {
  HostString data = host.NewString(input);
  host.SetTracing(true);
  host.ClearTrace();
  HostString result = nullptr;
  std::string error;
  EXPECT_TRUE(host.Invoke(method, data, second, &result, &error)) << error;
  host.SetTracing(false);
  const std::vector<std::string> names = ServiceNames(host.Trace());
  host.Release(result);
  host.Release(data);
  return names;
}

TEST(Frame, CallsTheServicesInOrder) {
  auto host = ColdModule();
  EXPECT_EQ(
      ServicesOfOneCall(*host, "EncodeBase64", "Man", std::nullopt),
      (std::vector<std::string>{"KOVALockString", "StringGetCString", "LenB", "KOVABuildString",
                                "StringGetCString", "KOVAUnlockString", "KOVASetStringEncoding"}));
  EXPECT_EQ(ServicesOfOneCall(*host, "DecodeBase64", "TWFu",
                              Argument::Enc(kovahost::FindTextEncoding("UTF-8"))),
            (std::vector<std::string>{"KOVALockString", "StringGetCString", "LenB",
                                      "KOVABuildString", "StringGetCString", "KOVAUnlockString",
                                      "DefineEncoding", "KOVAUnlockString"}));
}

TEST(Frame, EmptyInputGivesAnEmptyNewString) {
  auto host = ColdModule();
  for (const char* method : kMethodNames) {
    // The fixture checks the tag, the references and the released intermediate.
    EXPECT_EQ(CallMethod(*host, method, ""), "") << method;
  }
  EXPECT_EQ(host->Calls("DefineEncoding"), 3);
}

TEST(Frame, DecoderPassesTheEncodingUnchanged) {
  auto host = ColdModule();
  for (const char* name : {"UTF-8", "ISO-8859-1", "US-ASCII"}) {
    const TextEncoding encoding = kovahost::FindTextEncoding(name);
    ASSERT_NE(encoding, nullptr) << name;
    EXPECT_EQ(CallMethod(*host, "DecodeBase64", "QUJD", Argument::Enc(encoding)), "ABC");
  }
  EXPECT_EQ(CallMethod(*host, "DecodeBase64", "QUJD", Argument::Enc(nullptr)), "ABC");
}

// What one call leaves when a service cannot be had.
struct Outcome {
  bool isNull = true;
  std::string bytes;
  uint32_t encoding = 0;
  int32_t resultReferences = 0;
  int32_t inputReferences = 0;  // 1: as the caller made it
  size_t liveAfterRelease = 0;  // strings left once the caller released its own
};

Outcome CallWithout(const char* service, const char* method, std::string_view input) {
  auto host = ColdModule([&](StandInHost& h) { h.Withhold(service); });
  HostString data = host->NewString(input);
  HostString result = nullptr;
  std::string error;
  EXPECT_TRUE(host->Invoke(method, data, std::nullopt, &result, &error)) << error;
  Outcome outcome;
  outcome.inputReferences = host->References(data);
  if (result != nullptr) {
    outcome.isNull = false;
    outcome.bytes = host->Bytes(result);
    outcome.encoding = host->Encoding(result);
    outcome.resultReferences = host->References(result);
    host->Release(result);
  }
  host->Release(data);
  outcome.liveAfterRelease = host->LiveStrings();
  return outcome;
}

TEST(Frame, GoesOnWithoutEachServiceAsDesigned) {
  constexpr uint32_t kAscii = kovahost::kEncodingUsAscii, kNone = kovahost::kEncodingNone;
  struct Row {
    const char* service;
    const char* method;
    const char* input;
    bool isNull;
    const char* bytes;
    uint32_t encoding;
    int32_t inputReferences;
    size_t liveAfterRelease;
  };
  const Row rows[] = {
      // Not locked, so not unlocked either: the caller's one reference is left.
      {"KOVALockString", "EncodeBase64", "Man", false, "TWFu", kAscii, 1, 0},
      {"KOVALockString", "DecodeBase64", "TWFu", false, "Man", kNone, 1, 0},
      // No bytes, or no length: the input counts as empty.
      {"StringGetCString", "EncodeBase64", "Man", false, "", kAscii, 1, 0},
      {"StringGetCString", "DecodeURLComponent", "a%41", false, "", kNone, 1, 0},
      {"LenB", "EncodeQuotedPrintable", "a.b", false, "", kAscii, 1, 0},
      {"LenB", "DecodeBase64", "TWFu", false, "", kNone, 1, 0},
      // Without KOVALoadGlobalMethod neither LenB nor DefineEncoding: an empty
      // intermediate comes back itself.
      {"KOVALoadGlobalMethod", "EncodeURLComponent", "a b", false, "", kAscii, 1, 0},
      {"KOVALoadGlobalMethod", "DecodeQuotedPrintable", "=41", false, "", kNone, 1, 0},
      // Nothing to build into: null, and the input unlocked.
      {"KOVABuildString", "EncodeBase64", "Man", true, "", kNone, 1, 0},
      {"KOVABuildString", "DecodeBase64", "TWFu", true, "", kNone, 1, 0},
      // The input stays locked; so does the decoder's intermediate.
      {"KOVAUnlockString", "EncodeBase64", "Man", false, "TWFu", kAscii, 2, 1},
      {"KOVAUnlockString", "DecodeBase64", "TWFu", false, "Man", kNone, 2, 2},
      {"KOVASetStringEncoding", "EncodeBase64", "Man", false, "TWFu", kNone, 1, 0},
      // The intermediate itself, with the decoded bytes and no encoding.
      {"DefineEncoding", "DecodeBase64", "TWFu", false, "Man", kNone, 1, 0},
      {"DefineEncoding", "DecodeURLComponent", "%41", false, "A", kNone, 1, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.service) + " withheld, " + row.method);
    const Outcome outcome = CallWithout(row.service, row.method, row.input);
    EXPECT_EQ(outcome.isNull, row.isNull);
    EXPECT_EQ(outcome.bytes, row.bytes);
    EXPECT_EQ(outcome.encoding, row.encoding);
    if (!row.isNull) {
      EXPECT_EQ(outcome.resultReferences, 1);
    }
    EXPECT_EQ(outcome.inputReferences, row.inputReferences);
    EXPECT_EQ(outcome.liveAfterRelease, row.liveAfterRelease);
  }
}

// Every exit of the frame where a service is there but fails its call: the
// input keeps the one reference its caller gave it, the result (if any) has
// one, nothing is left once both are released and nothing is released twice
// (CallMethod checks all of that).
TEST(Frame, EveryExitWhenAServiceFailsACall) {
  enum class Pick { Input, Built, Every };
  struct Row {
    const char* service;
    Pick pick;  // which calls fail: those on the input, on strings the module built, all
    const char* method;
    const char* input;
    std::optional<std::string> result;
  };
  const Row rows[] = {
      // No bytes of the input, or no length: it counts as empty.
      {"StringGetCString", Pick::Input, "EncodeBase64", "Man", ""},
      {"StringGetCString", Pick::Input, "DecodeURLComponent", "a%41", ""},
      {"LenB", Pick::Input, "EncodeQuotedPrintable", "a.b", ""},
      {"LenB", Pick::Input, "DecodeBase64", "TWFu", ""},
      // No bytes of the new result to fill: null, the result given back.
      {"StringGetCString", Pick::Built, "EncodeBase64", "Man", std::nullopt},
      {"StringGetCString", Pick::Built, "DecodeBase64", "TWFu", std::nullopt},
      {"StringGetCString", Pick::Built, "EncodeURLComponent", "a b", std::nullopt},
      // ... unless there is nothing to fill.
      {"StringGetCString", Pick::Built, "EncodeQuotedPrintable", "", ""},
      {"StringGetCString", Pick::Built, "DecodeBase64", "!!", ""},
      // No result: null.
      {"KOVABuildString", Pick::Every, "EncodeURLComponent", "a b", std::nullopt},
      {"KOVABuildString", Pick::Every, "DecodeQuotedPrintable", "=41", std::nullopt},
      // No result in the caller's encoding: null, the intermediate given back.
      {"DefineEncoding", Pick::Every, "DecodeBase64", "TWFu", std::nullopt},
      {"DefineEncoding", Pick::Every, "DecodeURLComponent", "%41", std::nullopt},
  };
  auto host = ColdModule();
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.service) + " fails, " + row.method + " of " + row.input);
    const Pick pick = row.pick;
    const std::optional<std::string> result =
        CallMethod(*host, row.method, row.input, std::nullopt, [&](HostString data) {
          host->Refuse(row.service, [data, pick](HostString s, int) {
            return pick == Pick::Every || (s == data) == (pick == Pick::Input);
          });
        });
    EXPECT_EQ(result, row.result);
    EXPECT_GE(host->Refusals(row.service), 1) << "the failing call was never made";
    host->RefuseNone();
  }
}

TEST(Frame, BuildStringFailingFromTheNthCallGivesNullFromThen) {
  auto host = ColdModule();
  host->Refuse("KOVABuildString", [](HostString, int call) { return call >= 3; });
  EXPECT_EQ(CallMethod(*host, "EncodeBase64", "Man"), "TWFu");
  EXPECT_EQ(CallMethod(*host, "DecodeBase64", "TWFu"), "Man");
  EXPECT_EQ(CallMethod(*host, "EncodeBase64", "Man"), std::nullopt);
  EXPECT_EQ(CallMethod(*host, "DecodeBase64", "TWFu"), std::nullopt);
  EXPECT_EQ(host->Refusals("KOVABuildString"), 2);
}

TEST(Frame, ServiceSuppliedOnlyLaterIsTakenUpAtTheNextUse) {
  for (const char* name : {"LenB", "KOVALoadGlobalMethod", "StringGetCString"}) {
    SCOPED_TRACE(name);
    // The first call's look-up is refused; the second call's is answered.
    auto host = ColdModule([&](StandInHost& h) { h.SupplyFromAsk(name, 2); });
    const int asksBefore = host->Asks(name);
    EXPECT_EQ(CallMethod(*host, "EncodeBase64", "Man", Argument::Int(76)), "") << name;
    EXPECT_EQ(CallMethod(*host, "EncodeBase64", "Man", Argument::Int(76)), "TWFu") << name;
    EXPECT_EQ(CallMethod(*host, "EncodeBase64", "Man", Argument::Int(76)), "TWFu") << name;
    EXPECT_EQ(host->Asks(name) - asksBefore, 2) << "a pointer once kept is not asked for again";
  }
}

// Measurements run on plain heap strings, without guard pages or poison;
// the module must give the same results there (and the address sanitizer
// tree sees any write outside them).
TEST(Frame, PlainHostStringsGiveTheSameResults) {
  auto host = ColdModule();
  const std::string input = Repeat("Caf\xC3\xA9 = 1.5%\r\n", 40);
  std::vector<std::optional<std::string>> checked;
  for (const char* method : kMethodNames) checked.push_back(CallMethod(*host, method, input));
  host->SetCheckedStrings(false);
  for (size_t i = 0; i < checked.size(); ++i) {
    EXPECT_EQ(CallMethod(*host, kMethodNames[i], input), checked[i]) << kMethodNames[i];
  }
}

}  // namespace
