#include "input_output.h"

#include <errno.h>
#include <stdint.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <algorithm>
#include <memory>
#include <new>
#include <vector>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#else
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace kovatool {

namespace {

constexpr uint64_t kLongestString = 2147483647;  // a host string's longest byte length
// Reads and writes of at most this many bytes at a time: the most a single
// call takes on every system.
constexpr size_t kLargestTransfer = size_t{1} << 30;

#if defined(_WIN32)
using FileStatus = struct _stat64;
int OpenForReading(const char* path) { return _open(path, _O_RDONLY | _O_BINARY); }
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
  return _stat64(path.c_str(), &status) == 0 && (status.st_mode & S_IFMT) == S_IFDIR;
}
#else
using FileStatus = struct stat;
int OpenForReading(const char* path) { return open(path, O_RDONLY | O_CLOEXEC); }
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
      fd_ = OpenForReading(path.c_str());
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

// A file of known size: read straight into the string.
HostString ReadKnownSize(kovahost::StandInHost& host, int fd, uint64_t size,
                         const std::string& shown, std::string* error) {
  if (size > kLongestString) {
    *error = TooLong(shown);
    return nullptr;
  }
  char* bytes = nullptr;
  HostString s = host.NewStringToFill(static_cast<int32_t>(size), &bytes);
  if (s == nullptr) {
    *error = shown + ": not enough memory for " + std::to_string(size) + " bytes";
    return nullptr;
  }
  const long long got = ReadFully(fd, bytes, static_cast<size_t>(size));
  char probe;
  const long long more = got == static_cast<long long>(size) ? ReadFully(fd, &probe, 1) : 0;
  if (got < 0 || more < 0) {
    *error = shown + ": read error: " + SystemReason(errno);
  } else if (got != static_cast<long long>(size) || more != 0) {
    *error = shown + ": changed size while being read";
  } else {
    return s;
  }
  host.Release(s);
  return nullptr;
}

// One stretch of a stream as it is read. A stream may bring hundreds of
// megabytes, so its memory comes in large pages where the system has them.
class StreamChunk {
 public:
  static constexpr size_t kSize = size_t{32} << 20;
  StreamChunk() {
#if defined(MADV_HUGEPAGE)
    void* base = mmap(nullptr, kSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED) throw std::bad_alloc();
    madvise(base, kSize, MADV_HUGEPAGE);  // advice only
    bytes_ = static_cast<char*>(base);
#else
    bytes_ = new char[kSize];
#endif
  }
  ~StreamChunk() {
#if defined(MADV_HUGEPAGE)
    munmap(bytes_, kSize);
#else
    delete[] bytes_;
#endif
  }
  StreamChunk(const StreamChunk&) = delete;
  StreamChunk& operator=(const StreamChunk&) = delete;
  char* bytes() const { return bytes_; }

 private:
  char* bytes_ = nullptr;
};

// A pipe or terminal: chunks as they come, then one string of their total,
// each chunk given back as soon as it is copied, so that the peak stays near
// the input's size.
HostString ReadStream(kovahost::StandInHost& host, int fd, const std::string& shown,
                      std::string* error) {
  constexpr size_t kChunk = StreamChunk::kSize;
  std::vector<std::unique_ptr<StreamChunk>> chunks;
  uint64_t total = 0;
  size_t lastFill = kChunk;
  try {
    for (;;) {
      if (lastFill == kChunk) {
        chunks.push_back(std::make_unique<StreamChunk>());
        lastFill = 0;
      }
      const long long got = ReadSome(fd, chunks.back()->bytes() + lastFill, kChunk - lastFill);
      if (got < 0) {
        *error = shown + ": read error: " + SystemReason(errno);
        return nullptr;
      }
      if (got == 0) break;
      lastFill += static_cast<size_t>(got);
      total += static_cast<uint64_t>(got);
      if (total > kLongestString) {
        *error = TooLong(shown);
        return nullptr;
      }
    }
  } catch (const std::bad_alloc&) {
    *error = shown + ": not enough memory to hold it";
    return nullptr;
  }
  char* bytes = nullptr;
  HostString s = host.NewStringToFill(static_cast<int32_t>(total), &bytes);
  if (s == nullptr) {
    *error = shown + ": not enough memory for " + std::to_string(total) + " bytes";
    return nullptr;
  }
  for (size_t k = 0; k < chunks.size(); ++k) {
    const size_t fill = k + 1 == chunks.size() ? lastFill : kChunk;
    memcpy(bytes + k * kChunk, chunks[k]->bytes(), fill);
    chunks[k].reset();
  }
  return s;
}

}  // namespace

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
  if (IsRegular(status)) {
    // Standard input may be a file that its caller has read a part of.
    const long long size = static_cast<long long>(status.st_size);
    const long long at = Position(file.fd());
    const long long left = at >= 0 && at <= size ? size - at : size;
    return ReadKnownSize(host, file.fd(), static_cast<uint64_t>(left), shown, error);
  }
  return ReadStream(host, file.fd(), shown, error);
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
