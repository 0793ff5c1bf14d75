/*
 * Turns the -m option, the environment and the program's own location into one module path, or
 * into an error that lists where it looked. ChooseModule drives this and asks for the candidates
 * only when neither explicit source gave a name. Nothing is cached, so each call reads the
 * environment and the file system afresh.
 */
#include "module_search.h"

#include <stdlib.h>

#include <filesystem>
#include <system_error>

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "input_output.h"
#include "system_text.h"

namespace kovatool {

namespace {

namespace fs = std::filesystem;

// The running program's own file, or empty when the system will not say.
fs::path ProgramPath() {
#if defined(_WIN32)
  // Wide: the folder a release was unpacked into may be named in any language.
  constexpr DWORD kLongest = 32768;
  std::wstring buffer(kLongest, L'\0');
  const DWORD size = GetModuleFileNameW(nullptr, buffer.data(), kLongest);
  // A path that does not fit is cut short and reported as the full buffer size, so that result is
  // refused too.
  if (size == 0 || size >= kLongest) return {};
  buffer.resize(size);
  return fs::path(buffer);
#else
  std::error_code code;
  fs::path path = fs::read_symlink("/proc/self/exe", code);
  return code ? fs::path() : path;
#endif
}

// Follows symbolic links; a path that cannot be examined counts as no file, since the error code
// is dropped.
bool IsFile(const std::string& path) {
  std::error_code code;
  return fs::is_regular_file(kovahost::PathFromText(path), code);
}

// $KOVA_MODULE, or empty when it is not set.
std::string ModuleFromEnvironment() {
#if defined(_WIN32)
  return kovahost::TextFromWide(_wgetenv(L"KOVA_MODULE"));
#else
  const char* value = getenv("KOVA_MODULE");
  // A std::string must not be built from a null pointer.
  return value != nullptr ? value : "";
#endif
}

}  // namespace

const char* ModuleFileName() {
#if defined(_WIN32)
  return "kovacodecs.dll";
#else
  return "libkovacodecs.so";
#endif
}

// For /opt/k/bin/tool on Linux: /opt/k/bin/libkovacodecs.so, then /opt/k/lib/libkovacodecs.so.
// Existence is not checked here.
std::vector<std::string> ModuleCandidates() {
  const fs::path program = ProgramPath();
  if (program.empty()) return {};
  const fs::path directory = program.parent_path();
  std::vector<std::string> candidates = {
      kovahost::TextFromPath((directory / ModuleFileName()).lexically_normal()),
      kovahost::TextFromPath((directory / ".." / "lib" / ModuleFileName()).lexically_normal()),
  };
#if defined(KOVA_BUILD_MODULE) && defined(KOVA_BUILD_TOOL_DIR)
  // Where the build put the module, relative to where it put this program.
  const fs::path inTree = fs::path(KOVA_BUILD_MODULE).lexically_relative(KOVA_BUILD_TOOL_DIR);
  // Empty when no relative path can be formed, as between an absolute and a relative one.
  if (!inTree.empty()) {
    candidates.push_back(kovahost::TextFromPath((directory / inTree).lexically_normal()));
  }
#endif
  return candidates;
}

// A path from -m or the environment is passed on without a check that it exists. An empty -m still
// wins, while an empty KOVA_MODULE counts as unset.
bool ChooseModule(const std::optional<std::string>& option, std::string* path, std::string* error) {
  if (option) {
    *path = *option;
    return true;
  }
  const std::string fromEnvironment = ModuleFromEnvironment();
  if (!fromEnvironment.empty()) {
    *path = fromEnvironment;
    return true;
  }
  const std::vector<std::string> candidates = ModuleCandidates();
  std::string looked;
  for (const std::string& candidate : candidates) {
    if (IsFile(candidate)) {
      *path = candidate;
      return true;
    }
    // Stays empty if the program's path is unknown; the message then gives the bare file name.
    looked += (looked.empty() ? "" : ", ") + QuotedName(candidate);
  }
  *error = std::string("no module found (looked for ") +
           (looked.empty() ? ModuleFileName() : looked) + "); name one with -m FILE or KOVA_MODULE";
  return false;
}

}  // namespace kovatool
