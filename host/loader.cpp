// Loading a module: dlopen / LoadLibraryW, and private copies so that a
// module can be loaded cold more than once in one process. Modules are never
// unloaded: tests may hold pointers into them.
#include <atomic>
#include <chrono>
#include <mutex>
#include <system_error>

#include "internal.h"

#include "platform.h"
#include "system_text.h"

namespace kovahost::detail {

namespace {

std::atomic<unsigned> copyCounter{0};
std::once_flag staleCopiesRemoved;
constexpr const char* kCopyPrefix = "kova-fresh-";

unsigned long ProcessId() {
#ifdef _WIN32
  return static_cast<unsigned long>(GetCurrentProcessId());
#else
  return static_cast<unsigned long>(getpid());
#endif
}

#ifdef _WIN32
std::string SystemMessage(DWORD code) {
  wchar_t buffer[512];
  const DWORD size = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                    nullptr, code, 0, buffer, 512, nullptr);
  buffer[size < 512 ? size : 511] = L'\0';
  std::string message = kovahost::TextFromWide(buffer);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                              message.back() == ' ' || message.back() == '.')) {
    message.pop_back();
  }
  if (message.empty()) message = "unknown error";
  return message + " (error " + std::to_string(static_cast<unsigned long>(code)) + ")";
}
#endif

// Copies left by processes that ended before their host did (a crash, an
// abort; on Windows every copy, as a loaded DLL cannot be removed). Each copy
// is stamped when it is made, so one older than an hour is no longer wanted:
// no process waits that long between copying and loading.
void RemoveStaleCopies(const std::filesystem::path& directory) {
  namespace fs = std::filesystem;
  std::error_code code;
  const auto limit = fs::file_time_type::clock::now() - std::chrono::hours(1);
  for (fs::directory_iterator it(directory, code), end; !code && it != end; it.increment(code)) {
    const std::string name = kovahost::TextFromPath(it->path().filename());
    if (name.rfind(kCopyPrefix, 0) != 0) continue;
    std::error_code ignored;
    const fs::file_time_type stamp = fs::last_write_time(it->path(), ignored);
    if (!ignored && stamp < limit) fs::remove(it->path(), ignored);
  }
}

}  // namespace

bool MakeFreshCopy(const std::string& path, std::filesystem::path* copy, std::string* error) {
  namespace fs = std::filesystem;
  std::error_code code;
  const fs::path directory = fs::temp_directory_path(code);
  if (code) {
    *error = "no temporary directory for a fresh copy of " + path + ": " + code.message();
    return false;
  }
  std::call_once(staleCopiesRemoved, [&] { RemoveStaleCopies(directory); });
  const std::string base = kovahost::TextFromPath(kovahost::PathFromText(path).filename());
  for (int attempt = 0; attempt < 1000; ++attempt) {
    const std::string name = kCopyPrefix + std::to_string(ProcessId()) + "-" +
                             std::to_string(copyCounter.fetch_add(1)) + "-" + base;
    const fs::path candidate = directory / kovahost::PathFromText(name);
    // copy_options::none: fails rather than overwrite a file that may be
    // loaded in another process.
    if (fs::copy_file(kovahost::PathFromText(path), candidate, fs::copy_options::none, code)) {
      std::error_code ignored;
      fs::last_write_time(candidate, fs::file_time_type::clock::now(), ignored);
      *copy = candidate;
      return true;
    }
    if (code == std::errc::file_exists) continue;  // a name in use: take the next
    *error =
        "cannot copy " + path + " to " + kovahost::TextFromPath(candidate) + ": " + code.message();
    return false;
  }
  *error = "cannot copy " + path + " to the temporary directory: no unused file name";
  return false;
}

std::unique_ptr<LoadedModule> OpenModule(const std::string& path, const std::string& shownPath,
                                         std::string* error) {
  auto module = std::make_unique<LoadedModule>();
  module->path = shownPath;
#ifdef _WIN32
  // Wide: a module's folder may be named in any language.
  HMODULE library = LoadLibraryW(kovahost::WideFromText(path).c_str());
  if (library == nullptr) {
    *error = "LoadLibrary " + path + ": " + SystemMessage(GetLastError());
    return nullptr;
  }
  FARPROC entry = GetProcAddress(library, KOVA_PLUGIN_ENTRY_NAME);
  module->library = static_cast<void*>(library);
  module->entry =
      reinterpret_cast<KOVAPluginMainFn>(reinterpret_cast<void (*)(void)>(entry));  // NOLINT
#else
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* message = dlerror();
    *error = message != nullptr ? message : "dlopen failed for " + path;
    return nullptr;
  }
  dlerror();
  void* entry = dlsym(library, KOVA_PLUGIN_ENTRY_NAME);
  module->library = library;
  module->entry = reinterpret_cast<KOVAPluginMainFn>(entry);
#endif
  if (module->entry == nullptr) {
    *error = "no " KOVA_PLUGIN_ENTRY_NAME " in " + shownPath;
    return nullptr;  // the library stays loaded, like every other
  }
  return module;
}

}  // namespace kovahost::detail
