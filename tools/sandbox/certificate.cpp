/*
 * Finds or makes a PEM key and certificate pair in a folder. ensureCertificate prepares the
 * folder, then either has checkPair test the pair it finds or has writePair generate a new one
 * through selfSigned. The OpenSSL objects created here sit in unique_ptrs, so an early return
 * frees them. Failures travel as base::Status or base::Result, with their text often drawn from
 * OpenSSL's error queue, which belongs to the calling thread.
 */
#include "sandbox/certificate.hpp"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <system_error>

#include "common/files.hpp"

namespace sandbox {
namespace {

// The release function is a template argument, so the deleter carries no state. Its result is
// dropped, which lets BIO_free, which returns an int, serve beside functions that return nothing.
template <auto release>
struct Releaser {
  template <class T>
  void operator()(T* p) const {
    release(p);
  }
};

using Key = std::unique_ptr<EVP_PKEY, Releaser<EVP_PKEY_free>>;
using Certificate = std::unique_ptr<X509, Releaser<X509_free>>;
using Bio = std::unique_ptr<BIO, Releaser<BIO_free>>;
using Number = std::unique_ptr<BIGNUM, Releaser<BN_free>>;
using Extension = std::unique_ptr<X509_EXTENSION, Releaser<X509_EXTENSION_free>>;

constexpr std::string_view certificateName = "sandbox-cert.pem";
constexpr std::string_view keyName = "sandbox-key.pem";
// Counted from the moment of creation, not from notBefore, so the certificate spans 3650 days and
// one hour.
constexpr long validDays = 3650;

// The value is written in the syntax of OpenSSL's configuration files, where a leading "critical,"
// marks the extension as critical.
struct ExtensionText {
  int nid;
  const char* value;
};

// Trusted as its own root by the client; the names are the two a local client dials.
constexpr std::array extensions{
    ExtensionText{NID_basic_constraints, "critical,CA:FALSE"},
    ExtensionText{NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost"},
    ExtensionText{NID_ext_key_usage, "serverAuth"},
    ExtensionText{NID_subject_key_identifier, "hash"},
};

// Takes the oldest entry of the queue and empties the rest, so that a later failure cannot report
// a stale cause. Call it once per failure: a second call finds the queue empty and returns the
// "unknown" text.
std::string openSslError() {
  unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return "unknown OpenSSL error";
  std::array<char, 256> text{};
  ERR_error_string_n(code, text.data(), text.size());
  return text.data();
}

// The serial is 127 random bits: sixteen big-endian bytes with the top bit of the first one
// cleared. It is written into the ASN1_INTEGER that the certificate owns, so only the BIGNUM needs
// freeing here.
base::Status setRandomSerial(X509* certificate) {
  std::array<unsigned char, 16> bytes{};
  if (RAND_bytes(bytes.data(), int(bytes.size())) != 1) return base::fail(openSslError());
  bytes[0] &= 0x7f;  // a serial number is positive
  Number serial(BN_bin2bn(bytes.data(), int(bytes.size()), nullptr));
  if (!serial || !BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(certificate))) {
    return base::fail(openSslError());
  }
  return {};
}

// Must run after X509_set_pubkey, because the key identifier "hash" is computed from the
// certificate's public key, and before X509_sign, because the signature covers the extensions. The
// context names the certificate as both issuer and subject, since it signs itself.
base::Status addExtensions(X509* certificate) {
  X509V3_CTX context;
  X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
  for (const ExtensionText& text : extensions) {
    Extension extension(X509V3_EXT_conf_nid(nullptr, &context, text.nid, text.value));
    // X509_add_ext stores a copy, so the unique_ptr still has to free its own; -1 appends at the
    // end.
    if (!extension || !X509_add_ext(certificate, extension.get(), -1)) return base::fail(openSslError());
  }
  return {};
}

base::Result<Certificate> selfSigned(EVP_PKEY* key) {
  Certificate certificate(X509_new());
  if (!certificate || !X509_set_version(certificate.get(), X509_VERSION_3)) return base::fail(openSslError());
  if (auto serial = setRandomSerial(certificate.get()); !serial) return std::unexpected(serial.error());
  // An hour of slack for clocks that disagree a little.
  if (!X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -3600) ||
      !X509_time_adj_ex(X509_getm_notAfter(certificate.get()), validDays, 0, nullptr)) {
    return base::fail(openSslError());
  }
  // This pointer belongs to the certificate, so adding an entry changes the subject in place.
  // X509_set_issuer_name copies the name, which is why the CN must be added first: otherwise
  // issuer and subject would differ.
  X509_NAME* name = X509_get_subject_name(certificate.get());
  if (!X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("orvant-sandbox"),
                                  -1, -1, 0) ||
      !X509_set_issuer_name(certificate.get(), name) || !X509_set_pubkey(certificate.get(), key)) {
    return base::fail(openSslError());
  }
  if (auto added = addExtensions(certificate.get()); !added) return std::unexpected(added.error());
  // Signing comes last, as a field changed afterwards would no longer match the signature. The
  // call returns the signature's length, with zero meaning failure.
  if (!X509_sign(certificate.get(), key, EVP_sha256())) return base::fail(openSslError());
  return certificate;
}

// BIO_get_mem_data lends a pointer into the BIO's own buffer, without a terminating null. The
// copy, made by length, outlives the BIO.
std::string textOf(BIO* bio) {
  char* data = nullptr;
  long size = BIO_get_mem_data(bio, &data);
  return std::string(data, static_cast<std::size_t>(size));
}

base::Status writePair(const CertificateFiles& files) {
  Key key(EVP_EC_gen("P-256"));
  if (!key) return base::failf("cannot make a key: %s", openSslError());
  auto certificate = selfSigned(key.get());
  if (!certificate) return base::failf("cannot make a certificate: %s", certificate.error().message);
  Bio keyText(BIO_new(BIO_s_mem()));
  Bio certificateText(BIO_new(BIO_s_mem()));
  // Both texts are complete in memory before the first file is replaced, so a failure to encode
  // leaves the folder's files untouched. No cipher is passed, so the key is written unencrypted
  // and the file mode alone restricts who reads it.
  if (!keyText || !certificateText ||
      !PEM_write_bio_PrivateKey(keyText.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) ||
      !PEM_write_bio_X509(certificateText.get(), certificate->get())) {
    return base::failf("cannot encode the certificate: %s", openSslError());
  }
  // The key first: a certificate on disk always has its key beside it.
  if (auto written = common::replaceFile(files.key, textOf(keyText.get()), 0600); !written) return written;
  return common::replaceFile(files.certificate, textOf(certificateText.get()), 0644);
}

// Reads one PEM object of type T with the matching OpenSSL reader. Here a missing file is an error
// like an unreadable one, since the caller has already seen both files exist.
template <class T, auto read>
base::Result<T> readPem(const std::filesystem::path& path) {
  auto text = common::readFile(path);
  if (!text) return std::unexpected(text.error());
  if (!*text) return base::failf("%s is missing", path.string());
  // The BIO reads straight from the string without copying it, so `text` must outlive `bio`; being
  // declared first, it is destroyed last.
  Bio bio(BIO_new_mem_buf((*text)->data(), int((*text)->size())));
  T object(bio ? read(bio.get(), nullptr, nullptr, nullptr) : nullptr);
  if (!object) return base::failf("%s does not hold a PEM %s", path.string(), openSslError());
  return object;
}

base::Status checkPair(const CertificateFiles& files) {
  auto certificate = readPem<Certificate, PEM_read_bio_X509>(files.certificate);
  if (!certificate) return std::unexpected(certificate.error());
  auto key = readPem<Key, PEM_read_bio_PrivateKey>(files.key);
  if (!key) return std::unexpected(key.error());
  // Compares the certificate's public key with that of the private key. A mismatch leaves entries
  // in OpenSSL's queue that the message below does not use, so they are cleared.
  if (X509_check_private_key(certificate->get(), key->get()) != 1) {
    ERR_clear_error();
    return base::failf("the key %s does not belong to the certificate %s", files.key.string(),
                       files.certificate.string());
  }
  return {};
}

// The folder that holds the key is its owner's alone, whatever the umask: whoever can write
// into it can swap the key. Its parents are made as ordinary folders; a folder that exists
// already is left as it is.
base::Status makePrivateFolder(const std::filesystem::path& folder) {
  std::error_code failure;
  std::filesystem::path parent = folder.parent_path();
  // A relative name of one part, such as "data", has an empty parent, and there is nothing to
  // create for it.
  if (!parent.empty()) std::filesystem::create_directories(parent, failure);
  if (failure) return base::failf("cannot create the folder %s: %s", parent.string(), failure.message());
  // Calling mkdir without looking first tells in one step whether this call made the folder, so
  // that the chmod touches only a folder that is new.
  if (::mkdir(folder.c_str(), 0700) == 0) {
    // mkdir leaves out what the umask masks, which may be the owner's own rights.
    if (::chmod(folder.c_str(), 0700) != 0) {
      return base::failf("cannot make the folder %s private: %s", folder.string(), std::strerror(errno));
    }
    return {};
  }
  // A plain file of that name also gives EEXIST and is refused, while a link to a folder is
  // accepted because is_directory follows links.
  if (errno == EEXIST && std::filesystem::is_directory(folder, failure)) return {};
  return base::failf("cannot create the folder %s: %s", folder.string(), std::strerror(errno));
}

}  // namespace

base::Result<CertificateFiles> ensureCertificate(const std::filesystem::path& folder) {
  // "dir/" names the folder "dir", not an empty name inside it.
  std::filesystem::path named = folder.lexically_normal();
  if (!named.has_filename()) named = named.parent_path();
  if (auto made = makePrivateFolder(named); !made) return std::unexpected(made.error());
  std::error_code failure;
  // Absolute, so that the printed path can be handed to SSL_CERT_FILE from anywhere.
  std::filesystem::path absolute = std::filesystem::absolute(folder, failure);
  if (failure) return base::failf("cannot resolve the folder %s: %s", folder.string(), failure.message());
  CertificateFiles files{absolute / certificateName, absolute / keyName};
  bool haveCertificate = std::filesystem::exists(files.certificate, failure);
  bool haveKey = std::filesystem::exists(files.key, failure);
  if (haveCertificate && haveKey) {
    if (auto usable = checkPair(files); !usable) {
      return base::failf("the sandbox certificate cannot be used (%s); remove %s and %s to make a new one",
                         usable.error().message, files.certificate.string(), files.key.string());
    }
    return files;
  }
  // Half a pair is what an interrupted first start leaves; nobody can trust it yet.
  if (auto written = writePair(files); !written) return std::unexpected(written.error());
  return files;
}

}  // namespace sandbox
