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

namespace kovatool {

namespace {

namespace fs = std::filesystem;

// The running program's own file, or empty when the system will not say.
fs::path ProgramPath() {
#if defined(_WIN32)
  char buffer[32768];
  const DWORD size = GetModuleFileNameA(nullptr, buffer, sizeof buffer);
  if (size == 0 || size >= sizeof buffer) return {};
  return fs::path(std::string(buffer, size));
#else
  std::error_code code;
  fs::path path = fs::read_symlink("/proc/self/exe", code);
  return code ? fs::path() : path;
#endif
}

bool IsFile(const fs::path& path) {
  std::error_code code;
  return fs::is_regular_file(path, code);
}

}  // namespace

const char* ModuleFileName() {
#if defined(_WIN32)
  return "kovacodecs.dll";
#else
  return "libkovacodecs.so";
#endif
}

std::vector<std::string> ModuleCandidates() {
  const fs::path program = ProgramPath();
  if (program.empty()) return {};
  const fs::path directory = program.parent_path();
  std::vector<std::string> candidates = {
      (directory / ModuleFileName()).lexically_normal().string(),
      (directory / ".." / "lib" / ModuleFileName()).lexically_normal().string(),
  };
#if defined(KOVA_BUILD_MODULE) && defined(KOVA_BUILD_TOOL_DIR)
  // Where the build put the module, relative to where it put this program.
  const fs::path inTree = fs::path(KOVA_BUILD_MODULE).lexically_relative(KOVA_BUILD_TOOL_DIR);
  if (!inTree.empty()) candidates.push_back((directory / inTree).lexically_normal().string());
#endif
  return candidates;
}

bool ChooseModule(const std::optional<std::string>& option, std::string* path, std::string* error) {
  if (option) {
    *path = *option;
    return true;
  }
  const char* fromEnvironment = getenv("KOVA_MODULE");
  if (fromEnvironment != nullptr && *fromEnvironment != '\0') {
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
    looked += (looked.empty() ? "" : ", ") + QuotedName(candidate);
  }
  *error = std::string("no module found (looked for ") +
           (looked.empty() ? ModuleFileName() : looked) + "); name one with -m FILE or KOVA_MODULE";
  return false;
}

}  // namespace kovatool
