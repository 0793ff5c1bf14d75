#include "memory.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "inputs.h"
#include "jobs.h"

namespace kovabench {
namespace {

// Resident kilobytes from /proc/self/status ("VmRSS", "VmHWM"); -1 where the
// file is not there.
int64_t StatusKb(const char* field) {
#if defined(_WIN32)
  // Under wine the path opens the wine server's file, not this process's.
  (void)field;
  return -1;
#else
  FILE* file = fopen("/proc/self/status", "r");
  if (file == nullptr) return -1;
  char line[256];
  int64_t value = -1;
  const size_t fieldLength = strlen(field);
  while (fgets(line, sizeof line, file) != nullptr) {
    if (strncmp(line, field, fieldLength) == 0 && line[fieldLength] == ':') {
      value = strtoll(line + fieldLength + 1, nullptr, 10);
      break;
    }
  }
  fclose(file);
  return value;
#endif
}

// Sets the high-water mark back to the present resident size.
bool ResetHighWater() {
#if defined(_WIN32)
  return false;
#else
  FILE* file = fopen("/proc/self/clear_refs", "w");
  if (file == nullptr) return false;
  const bool written = fputs("5", file) >= 0;
  return fclose(file) == 0 && written;
#endif
}

}  // namespace

std::vector<MemoryProbe> MeasureMemory(kovahost::StandInHost& host, const std::string& only,
                                       size_t size) {
  std::vector<MemoryProbe> probes;
  for (const MethodSample& large : MethodSamples()) {
    if (!only.empty() && std::string(large.method).find(only) == std::string::npos) {
      continue;
    }
    const std::string input = MakeInput(large.largeInput, size);
    MemoryProbe probe;
    probe.method = large.method;
    probe.input = InputKindName(large.largeInput);
    probe.inputBytes = static_cast<int64_t>(input.size());

    host.ClearTrace();
    host.SetTracing(true);
#if defined(__GLIBC__)
    // Freed heap pages would otherwise stay resident and hide the pages the
    // call touches again.
    malloc_trim(0);
#endif
    const int64_t before = ResetHighWater() ? StatusKb("VmRSS") : -1;
    HostString data = host.NewString(input);
    HostString result = nullptr;
    host.Invoke(large.method, data, std::nullopt, &result, nullptr);
    probe.resultBytes = host.Length(result);
    host.Release(result);
    host.Release(data);
    const int64_t peak = before >= 0 ? StatusKb("VmHWM") : -1;
    host.SetTracing(false);
    if (before >= 0 && peak >= 0) probe.measured = (peak - before) * 1024;

    // Nothing is released before the result is made, so every string the
    // call creates is alive at its end: the input, what the module builds
    // and, for a decoder, the host's copy under the caller's encoding.
    probe.asked = 0;
    int copies = 0;
    for (const std::string& line : host.Trace()) {
      long long asked = 0;
      if (sscanf(line.c_str(), "KOVABuildString(null, %lld)", &asked) == 1) probe.asked += asked;
      if (line.rfind("DefineEncoding(", 0) == 0) ++copies;
    }
    probe.hostStrings = probe.inputBytes + probe.asked + copies * probe.resultBytes;
    host.ClearTrace();
    auto mib = [](int64_t bytes) {
      char text[32];
      snprintf(text, sizeof text, "%.2f MiB", static_cast<double>(bytes) / (1 << 20));
      return bytes < 0 ? std::string("n/a") : std::string(text);
    };
    printf("%s %-22s input + result %s, module asked for %s, host strings %s, measured %s\n",
           SizeLabel(size).c_str(), probe.method.c_str(),
           mib(probe.inputBytes + probe.resultBytes).c_str(), mib(probe.asked).c_str(),
           mib(probe.hostStrings).c_str(), mib(probe.measured).c_str());
    probes.push_back(probe);
  }
  return probes;
}

}  // namespace kovabench
