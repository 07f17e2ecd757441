#include "platform/core/StreamDigest.h"

#include <openssl/evp.h>

#include <new>

namespace brevio {

struct StreamDigest::Context {
  EVP_MD_CTX* digest = EVP_MD_CTX_new();
  ~Context() { EVP_MD_CTX_free(digest); }
};

StreamDigest::StreamDigest(Algorithm algorithm) : m_context(std::make_unique<Context>()) {
  const EVP_MD* kind = algorithm == Algorithm::sha256 ? EVP_sha256() : EVP_sha1();
  // Fails only without memory or with a broken library.
  if (!m_context->digest || EVP_DigestInit_ex(m_context->digest, kind, nullptr) != 1) throw std::bad_alloc();
}

StreamDigest::~StreamDigest() = default;

void StreamDigest::add(const char* bytes, qsizetype size) {
  if (size > 0) EVP_DigestUpdate(m_context->digest, bytes, static_cast<size_t>(size));
}

QByteArray StreamDigest::result() {
  QByteArray digest(EVP_MAX_MD_SIZE, Qt::Uninitialized);
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(m_context->digest, reinterpret_cast<unsigned char*>(digest.data()), &length) != 1)
    throw std::bad_alloc();
  digest.truncate(static_cast<qsizetype>(length));
  return digest;
}

}  // namespace brevio
