#include "input_output.h"

#include <errno.h>
#include <stdint.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <algorithm>
#include <new>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include "platform.h"
#include "system_text.h"

namespace kovatool {

namespace {

constexpr uint64_t kLongestString = 2147483647;  // a host string's longest byte length
// Reads and writes of at most this many bytes at a time: the most a single
// call takes on every system.
constexpr size_t kLargestTransfer = size_t{1} << 30;

#if defined(_WIN32)
using FileStatus = struct _stat64;
// Wide: a file may be named in any language.
int OpenForReading(const std::string& path) {
  return _wopen(kovahost::WideFromText(path).c_str(), _O_RDONLY | _O_BINARY);
}
int StatusOf(int fd, FileStatus* status) { return _fstat64(fd, status); }
long long ReadSome(int fd, char* into, size_t size) {
  return _read(fd, into, static_cast<unsigned>(std::min(size, kLargestTransfer)));
}
long long WriteSome(int fd, const char* from, size_t size) {
  return _write(fd, from, static_cast<unsigned>(std::min(size, kLargestTransfer)));
}
void CloseFile(int fd) { _close(fd); }
long long Position(int fd) { return _lseeki64(fd, 0, SEEK_CUR); }
void SetBinary(int fd) { _setmode(fd, _O_BINARY); }
bool IsDirectoryPath(const std::string& path) {
  struct _stat64 status;
  return _wstat64(kovahost::WideFromText(path).c_str(), &status) == 0 &&
         (status.st_mode & S_IFMT) == S_IFDIR;
}
#else
using FileStatus = struct stat;
int OpenForReading(const std::string& path) { return open(path.c_str(), O_RDONLY | O_CLOEXEC); }
int StatusOf(int fd, FileStatus* status) { return fstat(fd, status); }
long long ReadSome(int fd, char* into, size_t size) {
  ssize_t got;
  do got = read(fd, into, std::min(size, kLargestTransfer));
  while (got < 0 && errno == EINTR);
  return got;
}
long long WriteSome(int fd, const char* from, size_t size) {
  ssize_t put;
  do put = write(fd, from, std::min(size, kLargestTransfer));
  while (put < 0 && errno == EINTR);
  return put;
}
void CloseFile(int fd) { close(fd); }
long long Position(int fd) { return lseek(fd, 0, SEEK_CUR); }
void SetBinary(int) {}
bool IsDirectoryPath(const std::string&) { return false; }  // open() and fstat() tell
#endif

bool IsRegular(const FileStatus& status) { return (status.st_mode & S_IFMT) == S_IFREG; }
bool IsDirectory(const FileStatus& status) { return (status.st_mode & S_IFMT) == S_IFDIR; }

std::string SystemReason(int code) { return strerror(code); }

// An open file that closes itself; standard input stays open.
class InputFile {
 public:
  // fd < 0 when the file cannot be opened (errno says why).
  explicit InputFile(const std::string& path) {
    if (path == "-") {
      fd_ = 0;
      SetBinary(0);
    } else if (path.empty()) {
      errno = ENOENT;  // as every system means it; some answer EINVAL
    } else if (IsDirectoryPath(path)) {
      errno = EISDIR;  // Windows refuses to open one with "Permission denied"
    } else {
      fd_ = OpenForReading(path);
      owned_ = fd_ >= 0;
    }
  }
  ~InputFile() {
    if (owned_) CloseFile(fd_);
  }
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
  bool owned_ = false;
};

// Fills `size` bytes at `into`; returns how many the file had (fewer at its
// end), or -1 with errno.
long long ReadFully(int fd, char* into, size_t size) {
  size_t done = 0;
  while (done < size) {
    const long long got = ReadSome(fd, into + done, size - done);
    if (got < 0) return -1;
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  return static_cast<long long>(done);
}

std::string TooLong(const std::string& shown) {
  return shown + ": longer than 2147483647 bytes, the most a host string holds";
}

// What a stream's string starts at, and the most it grows by at once: the
// first steps cost a copy each (heap memory), later ones are remapped.
constexpr size_t kFirstStreamCapacity = size_t{64} << 10;
constexpr size_t kLargestGrowth = size_t{1} << 30;

// The string's next capacity once `capacity` bytes are full: doubled, so
// that a stream read to its end costs a few resizes.
size_t NextCapacity(size_t capacity) {
  const size_t grown =
      capacity + std::min(std::max(capacity, kFirstStreamCapacity), kLargestGrowth);
  return static_cast<size_t>(std::min<uint64_t>(grown, kLongestString));
}

// A pipe passes its bytes a buffer at a time, each a wake-up of both ends;
// a larger buffer than the 64 KiB it starts with lets a fast reader wait
// less often. Advice only.
void WidenPipe(int fd) {
#if defined(F_SETPIPE_SZ)
  constexpr int kPipeBuffer = 1 << 20;  // the most Linux gives unprivileged programs by default
  if (fcntl(fd, F_GETPIPE_SZ) < kPipeBuffer) fcntl(fd, F_SETPIPE_SZ, kPipeBuffer);
#else
  (void)fd;
#endif
}

}  // namespace

// `expected` bytes go straight into a string of that length; only when the
// file goes on past them does the string grow, in place where it can.
HostString ReadFileToEnd(kovahost::StandInHost& host, int fd, uint64_t expected,
                         const std::string& shown, std::string* error) {
  if (expected > kLongestString) {
    *error = TooLong(shown);
    return nullptr;
  }
  size_t capacity = static_cast<size_t>(expected);
  char* bytes = nullptr;
  HostString s = host.NewStringToFill(static_cast<int32_t>(capacity), &bytes);
  if (s == nullptr) {
    *error = shown + ": not enough memory for " + std::to_string(capacity) + " bytes";
    return nullptr;
  }
  const auto fail = [&](std::string message) {
    host.Release(s);
    *error = std::move(message);
    return nullptr;
  };
  size_t filled = 0;
  for (;;) {
    if (filled < capacity) {
      const long long got = ReadSome(fd, bytes + filled, capacity - filled);
      if (got < 0) return fail(shown + ": read error: " + SystemReason(errno));
      if (got == 0) break;
      filled += static_cast<size_t>(got);
      continue;
    }
    // Full: one byte more says whether the file goes on.
    char next;
    const long long got = ReadSome(fd, &next, 1);
    if (got < 0) return fail(shown + ": read error: " + SystemReason(errno));
    if (got == 0) break;
    if (capacity == kLongestString) return fail(TooLong(shown));
    const size_t grown = NextCapacity(capacity);
    if (!host.ResizeStringToFill(s, static_cast<int32_t>(grown), &bytes)) {
      return fail(shown + ": not enough memory for " + std::to_string(grown) + " bytes");
    }
    capacity = grown;
    bytes[filled++] = next;
  }
  if (filled != capacity && !host.ResizeStringToFill(s, static_cast<int32_t>(filled), &bytes)) {
    return fail(shown + ": not enough memory for " + std::to_string(filled) + " bytes");
  }
  return s;
}

HostString ReadInputString(kovahost::StandInHost& host, const std::string& path,
                           std::string* error) {
  const std::string shown = QuotedName(path);
  InputFile file(path);
  if (file.fd() < 0) {
    *error = shown + ": " + SystemReason(errno);
    return nullptr;
  }
  FileStatus status;
  if (StatusOf(file.fd(), &status) != 0) {
    *error = shown + ": " + SystemReason(errno);
    return nullptr;
  }
  if (IsDirectory(status)) {
    *error = shown + ": " + SystemReason(EISDIR);
    return nullptr;
  }
  uint64_t expected = 0;
  if (IsRegular(status)) {
    // Standard input may be a file that its caller has read a part of.
    const long long size = static_cast<long long>(status.st_size);
    const long long at = Position(file.fd());
    expected = static_cast<uint64_t>(at >= 0 && at <= size ? size - at : size);
  } else if ((status.st_mode & S_IFMT) == S_IFIFO) {
    WidenPipe(file.fd());
  }
  return ReadFileToEnd(host, file.fd(), expected, shown, error);
}

bool ReadWholeFile(const std::string& path, size_t limit, std::string* bytes, std::string* error) {
  InputFile file(path);
  FileStatus status;
  if (file.fd() < 0 || StatusOf(file.fd(), &status) != 0) {
    *error = SystemReason(errno);
    return false;
  }
  if (IsDirectory(status)) {
    *error = SystemReason(EISDIR);
    return false;
  }
  if (!IsRegular(status)) {
    *error = "not a regular file";
    return false;
  }
  const uint64_t size = static_cast<uint64_t>(status.st_size);
  if (size > limit) {
    *error = std::to_string(size) + " bytes, too large to be a codec module";
    return false;
  }
  try {
    bytes->resize(static_cast<size_t>(size));
  } catch (const std::bad_alloc&) {
    *error = "not enough memory to read it";
    return false;
  }
  const long long got = ReadFully(file.fd(), bytes->data(), bytes->size());
  if (got < 0) {
    *error = "read error: " + SystemReason(errno);
    return false;
  }
  bytes->resize(static_cast<size_t>(got));
  return true;
}

bool WriteText(FILE* stream, std::string_view text) {
#if defined(_WIN32)
  // A console shows bytes in its own code page, which has few of the
  // characters a name may hold; its wide interface takes them all.
  const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  DWORD mode;
  if (handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode)) {
    fflush(stream);
    const std::wstring wide = kovahost::WideFromText(text);
    DWORD written = 0;
    return WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr) !=
               0 &&
           written == wide.size();
  }
#endif
  return fwrite(text.data(), 1, text.size(), stream) == text.size();
}

bool WriteToStandardOutput(const char* bytes, size_t size, std::string* error) {
  SetBinary(1);
  size_t done = 0;
  while (done < size) {
    const long long put = WriteSome(1, bytes + done, size - done);
    if (put <= 0) {
      *error = SystemReason(put < 0 ? errno : EIO);
      return false;
    }
    done += static_cast<size_t>(put);
  }
  return true;
}

}  // namespace kovatool
