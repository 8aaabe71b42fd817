#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <string>

namespace test_support {

// A self-signed server certificate for 127.0.0.1 and localhost, made when the object is
// made, with its key in memory and the certificate as PEM in a temporary file that a
// client can trust through SSL_CERT_FILE; the file goes away with the object. A failure
// is reported as a test failure and leaves valid() false.
class TestCertificate {
 public:
  TestCertificate();
  ~TestCertificate();
  TestCertificate(const TestCertificate&) = delete;
  TestCertificate& operator=(const TestCertificate&) = delete;

  bool valid() const { return !file_.empty(); }
  const std::string& file() const { return file_; }
  X509* certificate() const { return certificate_; }
  EVP_PKEY* key() const { return key_; }

 private:
  EVP_PKEY* key_ = nullptr;
  X509* certificate_ = nullptr;
  std::string file_;
};

}  // namespace test_support
