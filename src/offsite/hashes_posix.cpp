// The digests from OpenSSL's libcrypto (EVP), the library libcurl already
// brings along.
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <stdexcept>

#include "offsite/hashes.h"

namespace veltora::offsite {

struct Digest::State {
  EVP_MD_CTX* ctx = nullptr;
  ~State() { EVP_MD_CTX_free(ctx); }
};

namespace {

const EVP_MD* MdOf(DigestKind kind) { return kind == DigestKind::kMd5 ? EVP_md5() : EVP_sha256(); }

void Start(EVP_MD_CTX* ctx, DigestKind kind) {
  if (EVP_DigestInit_ex(ctx, MdOf(kind), nullptr) != 1) {
    throw std::runtime_error("EVP_DigestInit_ex failed");
  }
}

}  // namespace

Digest::Digest(DigestKind kind) : kind_(kind), state_(std::make_unique<State>()) {
  state_->ctx = EVP_MD_CTX_new();
  if (state_->ctx == nullptr) throw std::bad_alloc();
  Start(state_->ctx, kind_);
}

Digest::~Digest() = default;

void Digest::Update(const void* data, std::size_t size) {
  if (size > 0) EVP_DigestUpdate(state_->ctx, data, size);
}

std::string Digest::Finish() {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(state_->ctx, out, &length);
  Start(state_->ctx, kind_);
  return std::string(reinterpret_cast<const char*>(out), length);
}

std::string HmacSha256(std::string_view key, std::string_view message) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
           reinterpret_cast<const unsigned char*>(message.data()), message.size(), out,
           &length) == nullptr) {
    throw std::runtime_error("HMAC failed");
  }
  return std::string(reinterpret_cast<const char*>(out), length);
}

std::string Pbkdf2Sha256(std::string_view password, std::string_view salt, unsigned iterations,
                         std::size_t length) {
  std::string out(length, '\0');
  if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                        reinterpret_cast<const unsigned char*>(salt.data()),
                        static_cast<int>(salt.size()), static_cast<int>(iterations), EVP_sha256(),
                        static_cast<int>(length),
                        reinterpret_cast<unsigned char*>(out.data())) != 1)
    throw std::runtime_error("PKCS5_PBKDF2_HMAC failed");
  return out;
}

}  // namespace veltora::offsite
