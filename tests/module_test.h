// The fixture every method test uses: the real built module, loaded once
// into a suite-wide stand-in host, called by name as a host program would.
#ifndef KOVA_TESTS_MODULE_TEST_H
#define KOVA_TESTS_MODULE_TEST_H

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "stand_in_host.h"
#include "support/printable.h"

// The module under test: $KOVA_MODULE, or the one built beside the tests.
std::string ModulePath();

// The suite-wide host, with the module loaded on first use.
kovahost::StandInHost& SuiteHost();

std::string Repeat(std::string_view piece, int times);

// Calls `method` on `input` through `host` and checks what every call must
// leave behind: no host errors, the input's references as they were, a
// result holding exactly one reference with its terminating byte intact,
// US-ASCII text from an encoder, the requested encoding from a decoder, and
// no string left over once both are released. Returns the result's bytes,
// or nullopt for a null result. `beforeCall`, when given, sees the input
// string before the call (to set the host's refusals for it).
std::optional<std::string> CallMethod(
    kovahost::StandInHost& host, std::string_view method, std::string_view input,
    std::optional<kovahost::Argument> second = std::nullopt,
    const std::function<void(HostString data)>& beforeCall = nullptr);

class ModuleTest : public ::testing::Test {
 protected:
  kovahost::StandInHost& host() { return SuiteHost(); }
  std::optional<std::string> Call(std::string_view method, std::string_view input,
                                  std::optional<kovahost::Argument> second = std::nullopt) {
    return CallMethod(SuiteHost(), method, input, second);
  }
};

#endif
