/*
 * Keeps the SHA-256 digest of the token and admits a header whose text after the scheme has the
 * same digest.
 */
#include "sandbox/bearer.hpp"

#include <openssl/crypto.h>
#include <openssl/sha.h>

namespace sandbox {
namespace {

constexpr std::string_view scheme = "Bearer ";

std::array<unsigned char, 32> digestOf(std::string_view text) {
  std::array<unsigned char, 32> digest{};
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest.data());
  return digest;
}

}  // namespace

BearerCheck::BearerCheck(std::string_view token) : digest_(digestOf(token)) {}

bool BearerCheck::admits(std::string_view authorizationHeader) const {
  bool bearer = authorizationHeader.starts_with(scheme);
  // A header without the scheme is still hashed and compared, as empty text, so both cases take
  // the same steps; the flag then refuses it whatever the comparison says.
  std::string_view presented = bearer ? authorizationHeader.substr(scheme.size()) : std::string_view();
  std::array<unsigned char, 32> digest = digestOf(presented);
  bool same = CRYPTO_memcmp(digest.data(), digest_.data(), digest.size()) == 0;
  return bearer && same;
}

}  // namespace sandbox
