// Threads that call a cold module at the same moment fill its service slots,
// its decode table and its choice of fast paths concurrently; every result
// must match the same call made on one thread, on another cold copy.
#include <atomic>
#include <random>
#include <thread>

#include "module_test.h"

namespace {

using kovahost::StandInHost;

struct Job {
  const char* method;
  std::string input;
  std::optional<kovahost::Argument> second;
};

std::vector<Job> Jobs() {
  std::mt19937 random(7);
  const char* methods[] = {"DecodeBase64",       "EncodeBase64",          "DecodeQuotedPrintable",
                           "EncodeURLComponent", "EncodeQuotedPrintable", "DecodeURLComponent"};
  const TextEncoding utf8 = kovahost::FindTextEncoding("UTF-8");
  std::vector<Job> jobs;
  for (int i = 0; i < 96; ++i) {
    // Short and long inputs, so both the scalar tails and the wide blocks run.
    const size_t length = i % 8 == 0 ? 4096 + random() % 4096 : random() % 300;
    std::string input(length, '\0');
    for (char& c : input) {
      c = static_cast<char>(random() % 3 == 0 ? "=%A4 \r\n"[random() % 7] : random());
    }
    std::optional<kovahost::Argument> second;
    if (i % 6 == 1) second = kovahost::Argument::Int(static_cast<int32_t>(random() % 90) - 10);
    if (i % 12 == 0) second = kovahost::Argument::Enc(utf8);
    jobs.push_back({methods[i % 6], std::move(input), second});
  }
  return jobs;
}

std::optional<std::string> RunJob(StandInHost& host, const Job& job) {
  HostString data = host.NewString(job.input);
  HostString result = nullptr;
  std::string error;
  std::optional<std::string> bytes;
  if (host.Invoke(job.method, data, job.second, &result, &error) && result != nullptr) {
    bytes = host.Bytes(result);
    host.Release(result);
  }
  host.Release(data);
  return bytes;
}

TEST(Threads, ColdModuleCalledFromManyThreadsAtOnce) {
  const std::vector<Job> jobs = Jobs();
  std::vector<std::optional<std::string>> expected;
  {
    StandInHost reference;
    std::string error;
    ASSERT_TRUE(reference.LoadModule(ModulePath(), /*fresh=*/true, &error)) << error;
    for (const Job& job : jobs) expected.push_back(RunJob(reference, job));
  }

  StandInHost host;
  std::string error;
  ASSERT_TRUE(host.LoadModule(ModulePath(), /*fresh=*/true, &error)) << error;
  constexpr int kThreads = 16;
  std::atomic<int> ready{0};
  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Start together, so the first look-ups and the table fill overlap.
      ready.fetch_add(1);
      while (ready.load() < kThreads) std::this_thread::yield();
      // A bounded number of calls, each thread starting at another job.
      for (int round = 0; round < 3; ++round) {
        for (size_t i = 0; i < jobs.size(); ++i) {
          const size_t j = (i + static_cast<size_t>(t) * 5) % jobs.size();
          if (RunJob(host, jobs[j]) != expected[j]) mismatches.fetch_add(1);
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(mismatches.load(), 0);
  EXPECT_TRUE(host.Errors().empty());
  EXPECT_EQ(host.LiveStrings(), 0u);
  // Each slot ended up filled once and kept: a second round asks for nothing.
  host.ResetAsks();
  for (const Job& job : jobs) RunJob(host, job);
  EXPECT_EQ(host.TotalAsks(), 0);
}

}  // namespace
