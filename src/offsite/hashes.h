// The digests the store's requests need: SHA-256 and HMAC-SHA-256 for the
// request signature, MD5 for Content-MD5 and the ETags S3 answers with. The
// platform halves take them from the system's crypto library (OpenSSL's
// libcrypto, BCrypt on Windows); results are raw bytes, Hex and Base64 give
// the forms the headers carry.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace veltora::offsite {

enum class DigestKind { kMd5, kSha256 };

// A digest fed in pieces, so that a part of a file is hashed while read
// without holding it in memory.
class Digest {
 public:
  explicit Digest(DigestKind kind);
  ~Digest();
  Digest(const Digest&) = delete;
  Digest& operator=(const Digest&) = delete;
  void Update(const void* data, std::size_t size);
  void Update(std::string_view bytes) { Update(bytes.data(), bytes.size()); }
  // The raw digest; the object starts over afterwards.
  std::string Finish();

 private:
  struct State;
  DigestKind kind_;
  std::unique_ptr<State> state_;
};

std::string Sha256(std::string_view bytes);
std::string Md5(std::string_view bytes);
std::string HmacSha256(std::string_view key, std::string_view message);
// PBKDF2 with HMAC-SHA-256: `length` raw bytes of key stretched from a
// password, so that each guess at the password costs `iterations` HMACs.
std::string Pbkdf2Sha256(std::string_view password, std::string_view salt, unsigned iterations,
                         std::size_t length);

// Lower-case hex, the form of the signature and of S3's ETags.
std::string Hex(std::string_view bytes);
// Standard Base64 with padding, the form of Content-MD5.
std::string Base64(std::string_view bytes);

}  // namespace veltora::offsite
