/*
 * Gives the coders of OpenSSL, libcurl and GMime one common function shape, so the benchmark can
 * run them all alike. PeersFor selects the wrappers for a task from a static table; a wrapper
 * returns its result's length and, when given a string, also leaves a copy there for checking. The
 * KOVA_BENCH_ macros decide which wrappers exist, and with none set the table is empty. The
 * OpenSSL streaming wrappers and the curl ones reuse a per-thread object made on first use, so its
 * creation falls outside later calls.
 */
#include "peers.h"

#include <limits.h>
#include <string.h>

#if KOVA_BENCH_OPENSSL
#include <openssl/crypto.h>
#include <openssl/evp.h>
#endif
#if KOVA_BENCH_CURL
#include <curl/curl.h>
#endif
#if KOVA_BENCH_GMIME
#include <gmime/gmime.h>
#endif

namespace kovabench {
namespace {

// A null `keep` marks a timed call, which must not pay for the copy. In a build without OpenSSL
// and GMime nothing calls this, hence the attribute.
[[maybe_unused]] size_t Kept(const uint8_t* out, size_t n, std::string* keep) {
  if (keep != nullptr) keep->assign(reinterpret_cast<const char*>(out), n);
  return n;
}

#if KOVA_BENCH_OPENSSL
// The streaming coder breaks lines after 64 characters with LF, its one
// style; the block coder writes one line.
EVP_ENCODE_CTX* CodingContext() {
  // The context keeps the state of its last use, so each user has to call the matching Init before
  // anything else.
  static thread_local EVP_ENCODE_CTX* context = EVP_ENCODE_CTX_new();
  return context;
}

// EVP_EncodeBlock also writes a terminating zero that its return value leaves out: 16 bytes give
// 24 characters but touch 25 bytes of `out`, which the peers' capacity covers.
size_t OpensslEncodeBlock(const uint8_t* in, size_t n, uint8_t* out, std::string* keep) {
  const int written = EVP_EncodeBlock(out, in, static_cast<int>(n));
  return Kept(out, written > 0 ? static_cast<size_t>(written) : 0, keep);
}

size_t OpensslEncodeStream(const uint8_t* in, size_t n, uint8_t* out, std::string* keep) {
  EVP_ENCODE_CTX* context = CodingContext();
  EVP_EncodeInit(context);
  int written = 0;
  int last = 0;
  // Update writes whole 48-byte groups as lines and holds back the rest for Final. For 100 bytes
  // it writes two lines of 65 characters, 130 in all, and Final adds the last 4 bytes as 8
  // characters and LF, making 139.
  EVP_EncodeUpdate(context, out, &written, in, static_cast<int>(n));
  EVP_EncodeFinal(context, out + written, &last);
  return Kept(out, static_cast<size_t>(written + last), keep);
}

// EVP_DecodeBlock returns three bytes for every four characters and counts padding as zero bytes,
// so "QQ==" yields 3. A negative return, its sign of bad input, becomes length 0.
size_t OpensslDecodeBlock(const uint8_t* in, size_t n, uint8_t* out, std::string* keep) {
  const int written = EVP_DecodeBlock(out, in, static_cast<int>(n));
  return Kept(out, written > 0 ? static_cast<size_t>(written) : 0, keep);
}

size_t OpensslDecodeStream(const uint8_t* in, size_t n, uint8_t* out, std::string* keep) {
  EVP_ENCODE_CTX* context = CodingContext();
  EVP_DecodeInit(context);
  int written = 0;
  int last = 0;
  EVP_DecodeUpdate(context, out, &written, in, static_cast<int>(n));
  // A negative length must not move the output pointer below before the buffer or turn into a huge
  // size_t in the sum.
  if (written < 0) written = 0;
  EVP_DecodeFinal(context, out + written, &last);
  if (last < 0) last = 0;
  return Kept(out, static_cast<size_t>(written + last), keep);
}
#endif

#if KOVA_BENCH_CURL
CURL* Easy() {
  static thread_local CURL* easy = curl_easy_init();
  return easy;
}

// curl hands back its own allocation, as the host would; it is freed in
// the timed call, as a caller must.
size_t CurlEscape(const uint8_t* in, size_t n, uint8_t*, std::string* keep) {
  // Curl reads a length of 0 as a request to measure the input with strlen, so n has to be
  // positive here.
  char* result = curl_easy_escape(Easy(), reinterpret_cast<const char*>(in), static_cast<int>(n));
  if (result == nullptr) return 0;
  // Escaped text holds no zero byte, since one in the input becomes %00, so strlen finds the true
  // end.
  const size_t length = strlen(result);
  if (keep != nullptr) keep->assign(result, length);
  curl_free(result);
  return length;
}

// Unescaping can produce zero bytes from %00, so the length comes from curl and not from strlen.
size_t CurlUnescape(const uint8_t* in, size_t n, uint8_t*, std::string* keep) {
  int length = 0;
  char* result =
      curl_easy_unescape(Easy(), reinterpret_cast<const char*>(in), static_cast<int>(n), &length);
  if (result == nullptr) return 0;
  if (keep != nullptr) keep->assign(result, static_cast<size_t>(length));
  curl_free(result);
  return static_cast<size_t>(length);
}
#endif

#if KOVA_BENCH_GMIME
// GMime's Base64 lines are 76 characters with LF; its decoder skips foreign
// bytes, as ours does.
size_t GmimeBase64Encode(const uint8_t* in, size_t n, uint8_t* out, std::string* keep) {
  // `state` and `save` carry an unfinished group from one step to the next. Starting both at zero
  // makes every run independent, and the close call flushes what is left.
  int state = 0;
  guint32 save = 0;
  return Kept(out, g_mime_encoding_base64_encode_close(in, n, out, &state, &save), keep);
}

size_t GmimeBase64Decode(const uint8_t* in, size_t n, uint8_t* out, std::string* keep) {
  int state = 0;
  guint32 save = 0;
  return Kept(out, g_mime_encoding_base64_decode_step(in, n, out, &state, &save), keep);
}

size_t GmimeQuotedEncode(const uint8_t* in, size_t n, uint8_t* out, std::string* keep) {
  int state = -1;  // the encoder's start state, as g_mime_encoding_reset sets it
  guint32 save = 0;
  return Kept(out, g_mime_encoding_quoted_encode_close(in, n, out, &state, &save), keep);
}

size_t GmimeQuotedDecode(const uint8_t* in, size_t n, uint8_t* out, std::string* keep) {
  int state = 0;
  guint32 save = 0;
  return Kept(out, g_mime_encoding_quoted_decode_step(in, n, out, &state, &save), keep);
}
#endif

}  // namespace

std::vector<Peer> PeersFor(PeerTask task) {
  // Each peer with the job it does, in the order of the report's columns.
  struct Row {
    PeerTask task;
    const char* name;
    decltype(Peer::run) run;
  };
  // Built once, on the first call. Table order within a task becomes the order of the entries in a
  // row. A decoder that accepts line breaks is listed for both the wrapped and the unwrapped task;
  // EVP_DecodeBlock takes none inside its input and appears only for the unwrapped one.
  static const std::vector<Row> kRows = {
#if KOVA_BENCH_OPENSSL
    {PeerTask::Base64EncodeWrapped, "OpenSSL EVP_EncodeUpdate (64, LF)", OpensslEncodeStream},
    {PeerTask::Base64EncodeUnwrapped, "OpenSSL EVP_EncodeBlock", OpensslEncodeBlock},
    {PeerTask::Base64DecodeUnwrapped, "OpenSSL EVP_DecodeBlock", OpensslDecodeBlock},
    {PeerTask::Base64DecodeUnwrapped, "OpenSSL EVP_DecodeUpdate", OpensslDecodeStream},
    {PeerTask::Base64DecodeWrapped, "OpenSSL EVP_DecodeUpdate", OpensslDecodeStream},
#endif
#if KOVA_BENCH_GMIME
    {PeerTask::Base64EncodeWrapped, "GMime base64_encode (76, LF)", GmimeBase64Encode},
    {PeerTask::Base64DecodeUnwrapped, "GMime base64_decode", GmimeBase64Decode},
    {PeerTask::Base64DecodeWrapped, "GMime base64_decode", GmimeBase64Decode},
    {PeerTask::QuotedPrintableEncode, "GMime quoted_encode", GmimeQuotedEncode},
    {PeerTask::QuotedPrintableDecode, "GMime quoted_decode", GmimeQuotedDecode},
#endif
#if KOVA_BENCH_CURL
    {PeerTask::UrlComponentEncode, "curl_easy_escape", CurlEscape},
    {PeerTask::UrlComponentDecode, "curl_easy_unescape", CurlUnescape},
#endif
  };
  std::vector<Peer> peers;
  // A task without a compiled-in peer gives an empty list, and the caller's loop over it simply
  // does nothing.
  for (const Row& row : kRows) {
    if (row.task == task) peers.push_back({row.name, row.run});
  }
  return peers;
}

std::string PeerVersions() {
  std::string out;
  // Puts the separator in front of each part but the first, so any mix of libraries reads as one
  // list.
  auto add = [&out](const std::string& part) { out += (out.empty() ? "" : ", ") + part; };
#if KOVA_BENCH_OPENSSL
  add(OpenSSL_version(OPENSSL_VERSION));
#endif
#if KOVA_BENCH_CURL
  add(std::string("libcurl ") + curl_version_info(CURLVERSION_NOW)->version);
#endif
#if KOVA_BENCH_GMIME
  add("GMime " + std::to_string(gmime_major_version) + "." + std::to_string(gmime_minor_version) +
      "." + std::to_string(gmime_micro_version));
#endif
  (void)add;
  return out.empty() ? "none" : out;
}

}  // namespace kovabench
