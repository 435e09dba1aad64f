/*
 * Computes SHA-256 incrementally over an OpenSSL EVP digest context, which a unique_ptr owns and
 * frees through its deleter. The constructor and each later call throw std::runtime_error when
 * OpenSSL reports a failure.
 */
#include "launcher/patcher/Sha256.h"

#include "launcher/text/Ascii.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace launcher::patcher {

void Sha256::Free::operator()(evp_md_ctx_st* context) const {
    EVP_MD_CTX_free(context);
}

Sha256::Sha256() : m_context(EVP_MD_CTX_new()) {
    if (!m_context || EVP_DigestInit_ex(m_context.get(), EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 is not available");
}

Sha256::~Sha256() = default;

void Sha256::update(std::string_view data) {
    if (EVP_DigestUpdate(m_context.get(), data.data(), data.size()) != 1)
        throw std::runtime_error("SHA-256 failed");
}

std::string Sha256::hexDigest() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // Reinitialising right after finalising lets the same object hash the next data from scratch.
    if (EVP_DigestFinal_ex(m_context.get(), digest, &length) != 1 ||
        EVP_DigestInit_ex(m_context.get(), EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 failed");
    return text::hexLower({digest, length});
}

}  // namespace launcher::patcher
