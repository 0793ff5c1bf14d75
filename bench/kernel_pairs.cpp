// kova_bench_kernels: two kernels side by side in one process, through the
// module's whole frame (count, build, write, tag) and as count + write
// passes alone, every job interleaved round by round.
//
//   kova_bench_kernels [--kernels A,B] [--sizes N,N...] [--only TEXT]
//                      [--rounds N] [--round-ms N] [--module PATH]
//                      [--machine NAME]
//
// The module's test twin takes its kernel from KOVA_KERNEL at its first
// call, once for its life; so each kernel gets a copy of the twin of its
// own, loaded and called once with KOVA_KERNEL naming it. Loading a copy
// again registers its methods again, which is how a round switches the
// stand-in host's methods to that kernel's copy. Prints one Markdown table:
// input GB/s of each kernel and B / A.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#if defined(_WIN32)
#include <process.h>
#define getpid _getpid
#else
#include <unistd.h>
#endif

#include <filesystem>
#include <string>
#include <vector>

#include "../codecs/kernels/cpu_features.h"
#include "../codecs/kernels/kernels.h"
#include "../tests/support/kernel_passes.h"
#include "harness.h"
#include "inputs.h"
#include "jobs.h"
#include "results.h"
#include "stand_in_host.h"

namespace kovabench {
namespace {

struct Options {
  std::string module = KOVA_ANY_KERNEL_MODULE_PATH;
  std::string kernels[2] = {"avx2", "avx512"};
  std::vector<size_t> sizes = {64u << 10};
  std::string only;
  std::string machine;  // wine shows no model name: the caller's, then
  Settings settings;
};

[[noreturn]] void Usage() {
  fprintf(stderr,
          "usage: kova_bench_kernels [--kernels A,B] [--sizes N,N...] [--only TEXT]\n"
          "                          [--rounds N] [--round-ms N] [--module PATH]\n"
          "                          [--machine NAME]\n");
  exit(2);
}

Options ParseOptions(int argc, char** argv) {
  Options options;
  options.settings = {0.03, 11};
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--kernels" && hasValue) {
      const std::string list = argv[++i];
      const size_t comma = list.find(',');
      if (comma == std::string::npos) Usage();
      options.kernels[0] = list.substr(0, comma);
      options.kernels[1] = list.substr(comma + 1);
    } else if (arg == "--sizes" && hasValue) {
      options.sizes.clear();
      for (const char* s = argv[++i]; *s != 0;) {
        char* end = nullptr;
        options.sizes.push_back(strtoull(s, &end, 10));
        s = *end == ',' ? end + 1 : end;
        if (end == s && *s != 0) Usage();
      }
    } else if (arg == "--only" && hasValue) {
      options.only = argv[++i];
    } else if (arg == "--rounds" && hasValue) {
      options.settings.rounds = atoi(argv[++i]);
    } else if (arg == "--round-ms" && hasValue) {
      options.settings.roundSeconds = atof(argv[++i]) / 1000;
    } else if (arg == "--module" && hasValue) {
      options.module = argv[++i];
    } else if (arg == "--machine" && hasValue) {
      options.machine = argv[++i];
    } else {
      Usage();
    }
  }
  return options;
}

void SetKernelVariable(const std::string& name) {
#if defined(_WIN32)
  _putenv(("KOVA_KERNEL=" + name).c_str());
#else
  setenv("KOVA_KERNEL", name.c_str(), 1);
#endif
}

int Main(int argc, char** argv) {
  const Options options = ParseOptions(argc, argv);
  const kova::Kernel* kernels[2];
  for (int k = 0; k < 2; ++k) {
    kernels[k] = kova::KernelNamed(options.kernels[k].c_str());
    if (kernels[k] == nullptr) Die("no kernel named " + options.kernels[k]);
    if (!kova::KernelRuns(*kernels[k])) {
      Die("the " + options.kernels[k] + " kernel does not run on this processor (" +
          ProcessorFeatures() + ")");
    }
  }

  // A copy of the twin per kernel, under a name of its own: this process's
  // id in it, so that runs at once never load each other's copies.
  namespace fs = std::filesystem;
  std::error_code code;
  const fs::path directory = fs::temp_directory_path(code);
  if (code) Die("no temporary directory: " + code.message());
  std::string paths[2];
  kovahost::StandInHost host;
  // A copy each, even for one kernel twice: a loaded copy must not be
  // overwritten.
  for (int k = 0; k < 2; ++k) {
    const fs::path copy =
        directory / ("kova-bench-kernel-" + std::to_string(getpid()) + "-" + std::to_string(k) +
                     "-" + options.kernels[k] + fs::path(options.module).extension().string());
    if (!fs::copy_file(options.module, copy, fs::copy_options::overwrite_existing, code)) {
      Die("cannot copy " + options.module + ": " + code.message());
    }
    paths[k] = copy.string();
    SetKernelVariable(options.kernels[k]);
    std::string error;
    if (!host.LoadModule(paths[k], /*fresh=*/false, &error)) Die("cannot load: " + error);
    // The first call chooses the copy's kernel for its life.
    HostString probe = host.NewString("kernel");
    HostString result = nullptr;
    host.Invoke("EncodeURLComponent", probe, std::nullopt, &result, nullptr);
    host.Release(result);
    host.Release(probe);
  }
  auto switchTo = [&host, &paths](int k) {
    std::string error;
    if (!host.LoadModule(paths[k], /*fresh=*/false, &error)) Die("cannot load: " + error);
  };

  printf(
      "kova_bench_kernels: %s; features: %s\nmedian of %d rounds, candidates interleaved; "
      "GB/s of input\n\n",
      (options.machine.empty() ? MachineName() : options.machine).c_str(),
      ProcessorFeatures().c_str(), options.settings.rounds);
  printf("| job | size | frame %s | frame %s | %s ÷ %s | passes %s | passes %s | %s ÷ %s |\n",
         options.kernels[0].c_str(), options.kernels[1].c_str(), options.kernels[1].c_str(),
         options.kernels[0].c_str(), options.kernels[0].c_str(), options.kernels[1].c_str(),
         options.kernels[1].c_str(), options.kernels[0].c_str());
  printf("|---|---:|---:|---:|---:|---:|---:|---:|\n");

  host.SetCheckedStrings(false);
  for (const Job& job : Jobs()) {
    if (!options.only.empty() && std::string(job.id).find(options.only) == std::string::npos) {
      continue;
    }
    for (size_t size : options.sizes) {
      const std::string input = MakeInput(job.input, size);
      const AlignedBuffer source = CopyAligned(input);
      AlignedBuffer target(4 * input.size() + 64);
      const std::optional<kovahost::Argument> second = SecondArgument(job);
      const int32_t option = job.lineWrap.value_or(0);
      HostString data = host.NewString(input);
      // Both kernels give the same bytes through the frame.
      std::string results[2];
      for (int k = 0; k < 2; ++k) {
        switchTo(k);
        HostString result = nullptr;
        std::string error;
        if (!host.Invoke(job.method, data, second, &result, &error) || result == nullptr) {
          Die(std::string(job.method) + " failed: " + error);
        }
        results[k] = host.Bytes(result);
        host.Release(result);
      }
      if (results[0] != results[1]) Die(Title(job) + ": the kernels' results differ");

      std::vector<Candidate> candidates;
      const char* method = job.method;
      for (int k = 0; k < 2; ++k) {
        candidates.push_back({options.kernels[k], "frame", [&, k, method](int64_t times) {
                                switchTo(k);
                                for (int64_t i = 0; i < times; ++i) {
                                  HostString result = nullptr;
                                  host.Invoke(method, data, second, &result, nullptr);
                                  host.Release(result);
                                }
                              }});
      }
      const kovatest::KernelMethod& passesOf = kovatest::KernelMethodNamed(job.method);
      for (int k = 0; k < 2; ++k) {
        const kova::Kernel& kernel = *kernels[k];
        const auto* p = source.data();
        uint8_t* q = target.data();
        const int32_t length = static_cast<int32_t>(input.size());
        candidates.push_back(
            MakeCandidate(kernel.name, "passes", [&kernel, &passesOf, p, q, length, option] {
              const int32_t n = passesOf.count(kernel, p, length, option);
              passesOf.write(kernel, p, length, q, n, option);
              Clobber(q);
            }));
      }
      const std::vector<Timing> timings = MeasureSideBySide(candidates, options.settings);
      host.Release(data);
      auto rate = [&](int i) { return static_cast<double>(size) / timings[i].median / 1e9; };
      printf("| %s | %s | %.2f | %.2f | %.2f | %.2f | %.2f | %.2f |\n", Title(job).c_str(),
             SizeLabel(size).c_str(), rate(0), rate(1), rate(1) / rate(0), rate(2), rate(3),
             rate(3) / rate(2));
      fflush(stdout);
    }
  }
  for (const std::string& path : paths) fs::remove(path, code);
  if (!host.Errors().empty()) Die("the stand-in host recorded errors");
  return 0;
}

}  // namespace
}  // namespace kovabench

int main(int argc, char** argv) { return kovabench::Main(argc, argv); }
