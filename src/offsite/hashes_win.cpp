// The digests from BCrypt (CNG), which every supported Windows has.
// windows.h first: bcrypt.h needs its types.
// clang-format off
#include <windows.h>
#include <bcrypt.h>
// clang-format on

#include <stdexcept>
#include <vector>

#include "offsite/hashes.h"

namespace veltora::offsite {

namespace {

// The algorithm providers are opened once and kept: opening one is the
// expensive step, and the handles are safe to share between threads.
BCRYPT_ALG_HANDLE Provider(DigestKind kind, bool hmac) {
  struct Providers {
    BCRYPT_ALG_HANDLE md5 = nullptr, sha256 = nullptr, hmacSha256 = nullptr;
    Providers() {
      BCryptOpenAlgorithmProvider(&md5, BCRYPT_MD5_ALGORITHM, nullptr, 0);
      BCryptOpenAlgorithmProvider(&sha256, BCRYPT_SHA256_ALGORITHM, nullptr, 0);
      BCryptOpenAlgorithmProvider(&hmacSha256, BCRYPT_SHA256_ALGORITHM, nullptr,
                                  BCRYPT_ALG_HANDLE_HMAC_FLAG);
    }
  };
  static const Providers providers;
  BCRYPT_ALG_HANDLE handle = hmac                       ? providers.hmacSha256
                             : kind == DigestKind::kMd5 ? providers.md5
                                                        : providers.sha256;
  if (handle == nullptr) throw std::runtime_error("BCryptOpenAlgorithmProvider failed");
  return handle;
}

BCRYPT_HASH_HANDLE NewHash(BCRYPT_ALG_HANDLE algorithm, std::string_view secret) {
  BCRYPT_HASH_HANDLE hash = nullptr;
  const NTSTATUS status = BCryptCreateHash(
      algorithm, &hash, nullptr, 0, reinterpret_cast<PUCHAR>(const_cast<char*>(secret.data())),
      static_cast<ULONG>(secret.size()), 0);
  if (status < 0) throw std::runtime_error("BCryptCreateHash failed");
  return hash;
}

std::size_t LengthOf(DigestKind kind) { return kind == DigestKind::kMd5 ? 16 : 32; }

}  // namespace

struct Digest::State {
  BCRYPT_HASH_HANDLE hash = nullptr;
  ~State() {
    if (hash != nullptr) BCryptDestroyHash(hash);
  }
};

Digest::Digest(DigestKind kind) : kind_(kind), state_(std::make_unique<State>()) {
  state_->hash = NewHash(Provider(kind, false), {});
}

Digest::~Digest() = default;

void Digest::Update(const void* data, std::size_t size) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  // BCryptHashData takes a ULONG length: feed very large pieces in slices.
  while (size > 0) {
    const ULONG piece = size > 0x40000000 ? 0x40000000 : static_cast<ULONG>(size);
    BCryptHashData(state_->hash, const_cast<PUCHAR>(bytes), piece, 0);
    bytes += piece;
    size -= piece;
  }
}

std::string Digest::Finish() {
  std::string out(LengthOf(kind_), '\0');
  BCryptFinishHash(state_->hash, reinterpret_cast<PUCHAR>(out.data()),
                   static_cast<ULONG>(out.size()), 0);
  BCryptDestroyHash(state_->hash);
  state_->hash = nullptr;
  state_->hash = NewHash(Provider(kind_, false), {});
  return out;
}

std::string HmacSha256(std::string_view key, std::string_view message) {
  BCRYPT_HASH_HANDLE hash = NewHash(Provider(DigestKind::kSha256, true), key);
  BCryptHashData(hash, reinterpret_cast<PUCHAR>(const_cast<char*>(message.data())),
                 static_cast<ULONG>(message.size()), 0);
  std::string out(32, '\0');
  BCryptFinishHash(hash, reinterpret_cast<PUCHAR>(out.data()), 32, 0);
  BCryptDestroyHash(hash);
  return out;
}

std::string Pbkdf2Sha256(std::string_view password, std::string_view salt, unsigned iterations,
                         std::size_t length) {
  std::string out(length, '\0');
  const NTSTATUS status = BCryptDeriveKeyPBKDF2(
      Provider(DigestKind::kSha256, true),
      reinterpret_cast<PUCHAR>(const_cast<char*>(password.data())),
      static_cast<ULONG>(password.size()), reinterpret_cast<PUCHAR>(const_cast<char*>(salt.data())),
      static_cast<ULONG>(salt.size()), iterations, reinterpret_cast<PUCHAR>(out.data()),
      static_cast<ULONG>(length), 0);
  if (status < 0) throw std::runtime_error("BCryptDeriveKeyPBKDF2 failed");
  return out;
}

}  // namespace veltora::offsite
