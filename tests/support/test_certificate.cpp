/*
 * Makes a throwaway self-signed P-256 certificate and keeps it as PEM in a temporary file for as
 * long as one object lives. The constructor fills in and signs the certificate, turns it into text
 * and writes that text out. The helpers report failure as false or an empty string, which the
 * constructor turns into a test failure. The file name doubles as the mark of success, since it
 * stays empty unless the steps before it worked.
 */
#include "support/test_certificate.hpp"

#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace test_support {

namespace {

constexpr long kValiditySeconds = 24 * 60 * 60;

bool addExtension(X509* certificate, int nid, const char* value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  // Subject and issuer are the same certificate, because it signs itself.
  X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
  if (extension == nullptr) return false;
  // X509_add_ext stores a copy, so the extension made here is freed whether or not it was added.
  bool added = X509_add_ext(certificate, extension, -1) == 1;
  X509_EXTENSION_free(extension);
  return added;
}

bool fillIn(X509* certificate, EVP_PKEY* key) {
  unsigned char serial[8];
  if (RAND_bytes(serial, sizeof serial) != 1) return false;
  // With the top bit clear, the serial number fits a signed DER integer of eight bytes without a
  // leading zero byte.
  serial[0] &= 0x7F;
  BIGNUM* number = BN_bin2bn(serial, sizeof serial, nullptr);
  bool serialSet = number != nullptr && BN_to_ASN1_INTEGER(number, X509_get_serialNumber(certificate)) != nullptr;
  BN_free(number);
  X509_NAME* name = X509_get_subject_name(certificate);
  // The order matters: the issuer is copied from the subject name once CN is in it, and the
  // signature comes last because it covers all that was set before. Version 2 is how X.509 encodes
  // v3, which extensions need. Validity starts an hour back, so a clock slightly behind still
  // accepts the certificate.
  return serialSet && X509_set_version(certificate, 2) == 1 &&
         X509_gmtime_adj(X509_getm_notBefore(certificate), -60 * 60) != nullptr &&
         X509_gmtime_adj(X509_getm_notAfter(certificate), kValiditySeconds) != nullptr &&
         X509_set_pubkey(certificate, key) == 1 &&
         X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("localhost"), -1,
                                    -1, 0) == 1 &&
         X509_set_issuer_name(certificate, name) == 1 &&
         addExtension(certificate, NID_basic_constraints, "critical,CA:FALSE") &&
         addExtension(certificate, NID_key_usage, "critical,digitalSignature") &&
         addExtension(certificate, NID_ext_key_usage, "serverAuth") &&
         addExtension(certificate, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost") &&
         X509_sign(certificate, key, EVP_sha256()) > 0;
}

std::string pemOf(X509* certificate) {
  BIO* memory = BIO_new(BIO_s_mem());
  std::string pem;
  if (memory != nullptr && PEM_write_bio_X509(memory, certificate) == 1) {
    char* data = nullptr;
    // `data` points into the BIO's own buffer, so the text is copied out before BIO_free.
    long length = BIO_get_mem_data(memory, &data);
    pem.assign(data, static_cast<std::size_t>(length));
  }
  BIO_free(memory);
  return pem;
}

std::string writeTemporaryFile(const std::string& contents) {
  const char* directory = std::getenv("TMPDIR");
  std::string pattern = std::string(directory != nullptr && *directory != '\0' ? directory : "/tmp") +
                        "/orvant-test-certificate-XXXXXX";
  // mkstemp writes the chosen name over the X's, so it needs a writable, zero-terminated copy.
  std::vector<char> path(pattern.begin(), pattern.end());
  path.push_back('\0');
  int descriptor = ::mkstemp(path.data());
  if (descriptor < 0) return {};
  bool written = ::write(descriptor, contents.data(), contents.size()) == static_cast<ssize_t>(contents.size());
  ::close(descriptor);
  if (!written) {
    ::unlink(path.data());
    return {};
  }
  return path.data();
}

}  // namespace

TestCertificate::TestCertificate() : key_(EVP_EC_gen("P-256")), certificate_(X509_new()) {
  if (key_ == nullptr || certificate_ == nullptr || !fillIn(certificate_, key_)) {
    ADD_FAILURE() << "cannot make the test certificate";
    return;
  }
  std::string pem = pemOf(certificate_);
  file_ = pem.empty() ? std::string() : writeTemporaryFile(pem);
  if (file_.empty()) ADD_FAILURE() << "cannot write the test certificate";
}

// Runs after a failed set-up too, since the constructor returns normally then; both free functions
// accept null.
TestCertificate::~TestCertificate() {
  if (!file_.empty()) ::unlink(file_.c_str());
  X509_free(certificate_);
  EVP_PKEY_free(key_);
}

}  // namespace test_support
