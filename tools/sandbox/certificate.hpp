#pragma once

#include <filesystem>

#include "base/error.hpp"

namespace sandbox {

struct CertificateFiles {
  std::filesystem::path certificate;  // PEM; what clients trust through SSL_CERT_FILE
  std::filesystem::path key;          // PEM, readable by the owner only
};

// The sandbox's self-signed certificate for 127.0.0.1 and localhost in `folder`: made on
// first use, reused later. A pair that exists but cannot be used is an error, so that a
// certificate someone already trusts is never replaced behind their back.
base::Result<CertificateFiles> ensureCertificate(const std::filesystem::path& folder);

}  // namespace sandbox
