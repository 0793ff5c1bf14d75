// The libraries the module is compared with, as Debian ships them: OpenSSL's
// Base64, libcurl's percent-encoding and GMime's Base64 and quoted-printable.
// Each is compiled in only where the build found it (x86_64 Linux); on the
// other targets the lists are empty.
#ifndef KOVA_BENCH_PEERS_H
#define KOVA_BENCH_PEERS_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

namespace kovabench {

enum class PeerTask {
  Base64EncodeWrapped,  // our width is 76 with CR LF; the peers' own line styles
  Base64EncodeUnwrapped,
  Base64DecodeUnwrapped,
  Base64DecodeWrapped,
  QuotedPrintableEncode,
  QuotedPrintableDecode,
  UrlComponentEncode,
  UrlComponentDecode,
};

struct Peer {
  std::string name;
  // Does the whole job on in[0..n) into out (room for 4 n + 1024 bytes) and
  // returns the result's length. A peer that allocates its own result
  // frees it before returning, unless `keep` is non-null: then the result
  // is copied there too, for the checks made before timing.
  size_t (*run)(const uint8_t* in, size_t n, uint8_t* out, std::string* keep);
};

inline size_t PeerOutputCapacity(size_t n) { return 4 * n + 1024; }

std::vector<Peer> PeersFor(PeerTask task);

// "OpenSSL 3.0.11, libcurl 7.88.1, GMime 3.2.13", or "none".
std::string PeerVersions();

}  // namespace kovabench

#endif
