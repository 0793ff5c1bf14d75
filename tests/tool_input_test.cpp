// The tool's input: a file read to its end into one host string of exactly
// its length, whatever the system said its size was, and a pipe the same.
#include <fcntl.h>
#include <stdint.h>

#include <filesystem>
#include <random>
#include <system_error>
#include <thread>

#if defined(_WIN32)
#include <io.h>
#include <process.h>
#define getpid _getpid
#else
#include <unistd.h>
#endif

#include "input_output.h"
#include "module_test.h"

namespace {

namespace fs = std::filesystem;

// Bytes that differ from one position to the next, so that a piece read
// twice, or out of place, shows.
std::string Pattern(size_t size) {
  std::string bytes(size, '\0');
  uint32_t state = 0x6B6F7661 ^ static_cast<uint32_t>(size);
  for (char& byte : bytes) {
    state = state * 1103515245u + 12345u;
    byte = static_cast<char>(state >> 24);
  }
  return bytes;
}

// Named by this process as well, since the suites run in several processes
// at once (one per kernel) and share the temporary directory.
fs::path WriteTemporary(const std::string& bytes) {
  const fs::path path = fs::temp_directory_path() / ("kova-input-test-" + std::to_string(getpid()) +
                                                     "-" + std::to_string(bytes.size()));
  FILE* file = fopen(path.string().c_str(), "wb");
  EXPECT_NE(file, nullptr) << path;
  if (file != nullptr) {
    EXPECT_EQ(fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
    fclose(file);
  }
  return path;
}

int OpenForReading(const fs::path& path) {
#if defined(_WIN32)
  return _open(path.string().c_str(), _O_RDONLY | _O_BINARY);
#else
  return open(path.c_str(), O_RDONLY);
#endif
}

void CloseFile(int fd) {
#if defined(_WIN32)
  _close(fd);
#else
  close(fd);
#endif
}

// What a read gave against the bytes, in every kind of string the host
// makes: the string holds exactly them, ends with its zero byte, and the
// host saw nothing wrong.
void ExpectString(kovahost::StandInHost& host, HostString s, const std::string& bytes,
                  const std::string& error, const std::string& what) {
  ASSERT_NE(s, nullptr) << what << ": " << error;
  EXPECT_EQ(host.Length(s), static_cast<int32_t>(bytes.size())) << what;
  EXPECT_TRUE(host.View(s) == bytes) << what;
  EXPECT_EQ(host.TerminatingByte(s), 0) << what;
  host.Release(s);
  EXPECT_EQ(host.Errors(), std::vector<std::string>()) << what;
  EXPECT_EQ(host.LiveStrings(), 0u) << what;
}

struct StringKind {
  const char* name;
  bool checked;
  bool largePages;
};
constexpr StringKind kStringKinds[] = {
    {"checked", true, false}, {"plain", false, false}, {"plain, large pages", false, true}};

// The system's account of a size may be wrong both ways: none at all
// (/proc), less than the file holds (it grew after it was measured), more
// (it shrank, or a /sys file's 4096). Sizes cross the string's growth steps
// (64 KiB, then doubling; 2 MiB, where large pages begin).
TEST(ToolInput, AFileWhoseSizeIsWrongIsReadToItsEnd) {
  for (const size_t size :
       {size_t{0}, size_t{1}, size_t{100}, size_t{65536}, size_t{65537}, (size_t{3} << 20) + 5}) {
    const std::string bytes = Pattern(size);
    const fs::path path = WriteTemporary(bytes);
    for (const uint64_t expected : {uint64_t{0}, uint64_t{size / 2}, uint64_t{size},
                                    uint64_t{size + 4096}, uint64_t{2 * size + 1}}) {
      for (const StringKind& kind : kStringKinds) {
        kovahost::StandInHost host;
        host.SetCheckedStrings(kind.checked);
        host.SetLargePages(kind.largePages);
        const int fd = OpenForReading(path);
        ASSERT_GE(fd, 0) << path;
        std::string error;
        const HostString s = kovatool::ReadFileToEnd(host, fd, expected, "f", &error);
        CloseFile(fd);
        ExpectString(host, s, bytes, error,
                     std::to_string(size) + " bytes said to be " + std::to_string(expected) + ", " +
                         kind.name);
      }
    }
    fs::remove(path);
  }
}

// A pipe that brings its bytes in uneven pieces, some far larger than the
// pipe's buffer.
TEST(ToolInput, APipeIsReadToItsEnd) {
  const std::string bytes = Pattern((size_t{5} << 20) + 3);
  for (const StringKind& kind : kStringKinds) {
    int ends[2];
#if defined(_WIN32)
    ASSERT_EQ(_pipe(ends, 1 << 16, _O_BINARY), 0);
#else
    ASSERT_EQ(pipe(ends), 0);
#endif
    std::thread writer([&] {
      size_t done = 0;
      for (size_t piece = 1; done < bytes.size(); piece = piece * 3 + 7) {
        const size_t size = std::min(piece % (size_t{1} << 21), bytes.size() - done);
#if defined(_WIN32)
        const long long put = _write(ends[1], bytes.data() + done, static_cast<unsigned>(size));
#else
        const long long put = write(ends[1], bytes.data() + done, size);
#endif
        if (put <= 0) break;
        done += static_cast<size_t>(put);
      }
      CloseFile(ends[1]);
    });
    kovahost::StandInHost host;
    host.SetCheckedStrings(kind.checked);
    host.SetLargePages(kind.largePages);
    std::string error;
    const HostString s = kovatool::ReadFileToEnd(host, ends[0], 0, "-", &error);
    writer.join();
    CloseFile(ends[0]);
    ExpectString(host, s, bytes, error, kind.name);
  }
}

// Only a string its maker alone holds changes its length.
TEST(ToolInput, AStringGoneOrUnknownIsNotResized) {
  kovahost::StandInHost host;
  char* bytes = nullptr;
  const HostString s = host.NewStringToFill(10, &bytes);
  ASSERT_NE(s, nullptr);
  host.Release(s);
  char* moved = bytes;
  EXPECT_FALSE(host.ResizeStringToFill(s, 20, &moved));
  EXPECT_EQ(moved, bytes);
  EXPECT_FALSE(host.ResizeStringToFill(reinterpret_cast<HostString>(uintptr_t{8}), 20, &moved));
  EXPECT_EQ(host.Errors().size(), 2u);
}

}  // namespace
