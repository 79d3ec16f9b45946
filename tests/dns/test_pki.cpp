/*
 * Builds X.509 identities in memory with OpenSSL. Both makers keep to one order: generate a key,
 * fill in the certificate, add the extensions, and sign last, because the signature covers all
 * that went before. makeServer takes the issuer's name and key identifier from the authority's
 * certificate and signs with the authority's key.
 */
#include "dns/test_pki.hpp"

#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <cstdlib>
#include <stdexcept>

namespace pulsebay::testing_pki {
namespace {

// Throws so that helpers that return a value can stop at once; a gtest ASSERT works only in
// functions returning void.
void require(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test PKI: ") + what);
}

Key makeKey() {
  Key key(EVP_EC_gen("P-256"));
  require(key != nullptr, "EC key");
  return key;
}

void addExtension(X509* certificate, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX context;
  // The context starts uninitialised and X509V3_set_ctx leaves its database pointer alone, so it
  // is cleared here.
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
  require(extension != nullptr, "extension");
  // X509_add_ext stores a copy, so the extension must still be freed; -1 appends it.
  X509_add_ext(certificate, extension, -1);
  X509_EXTENSION_free(extension);
}

// A null issuer makes the certificate name itself as issuer. The result is unsigned: the caller
// adds extensions and then signs.
Certificate makeCertificate(const std::string& commonName, EVP_PKEY* subjectKey, X509* issuer, long serial) {
  Certificate certificate(X509_new());
  require(certificate != nullptr, "certificate");
  // Versions count from zero, so 2 means X.509 v3, which extensions require.
  X509_set_version(certificate.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), serial);
  X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 24 * 3600);
  X509_set_pubkey(certificate.get(), subjectKey);
  X509_NAME* subject = X509_get_subject_name(certificate.get());
  X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_UTF8,
                             reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0);
  // The subject must be complete by now, because a self-issued certificate copies it here.
  X509_set_issuer_name(certificate.get(), issuer ? X509_get_subject_name(issuer) : subject);
  return certificate;
}

std::string toPEM(int (*write)(BIO*, const void*), const void* object) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
  require(bio && write(bio.get(), object) == 1, "PEM");
  char* data = nullptr;
  // data points into the BIO's own buffer, so it is copied out before the BIO is freed on return.
  const long size = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(size));
}

}  // namespace

std::string Identity::certificatePEM() const {
  return toPEM([](BIO* bio, const void* x) { return PEM_write_bio_X509(bio, static_cast<X509*>(const_cast<void*>(x))); },
               certificate.get());
}

std::string Identity::keyPEM() const {
  return toPEM(
      [](BIO* bio, const void* k) {
        // With no cipher and no password the key is written unencrypted.
        return PEM_write_bio_PrivateKey(bio, static_cast<EVP_PKEY*>(const_cast<void*>(k)), nullptr, nullptr, 0,
                                        nullptr, nullptr);
      },
      key.get());
}

Identity makeAuthority(const std::string& commonName) {
  Identity authority{makeKey(), nullptr};
  authority.certificate = makeCertificate(commonName, authority.key.get(), nullptr, 1);
  X509* certificate = authority.certificate.get();
  addExtension(certificate, certificate, NID_basic_constraints, "critical,CA:TRUE");
  addExtension(certificate, certificate, NID_key_usage, "critical,keyCertSign,cRLSign");
  // "hash" derives the identifier from the public key, which is already set. The "keyid" extension
  // in makeServer copies it from the issuer.
  addExtension(certificate, certificate, NID_subject_key_identifier, "hash");
  require(X509_sign(certificate, authority.key.get(), EVP_sha256()) > 0, "sign authority");
  return authority;
}

Identity makeServer(const Identity& issuer, const std::vector<std::string>& alternativeNames) {
  // Kept between calls, so server serials run from 101 upwards, apart from the authority's 1.
  static long serial = 100;
  Identity server{makeKey(), nullptr};
  server.certificate = makeCertificate("test server", server.key.get(), issuer.certificate.get(), ++serial);
  X509* certificate = server.certificate.get();
  addExtension(certificate, issuer.certificate.get(), NID_basic_constraints, "CA:FALSE");
  addExtension(certificate, issuer.certificate.get(), NID_ext_key_usage, "serverAuth");
  addExtension(certificate, issuer.certificate.get(), NID_authority_key_identifier, "keyid");
  if (!alternativeNames.empty()) {
    std::string names;
    for (const auto& name : alternativeNames) names += (names.empty() ? "" : ",") + name;
    addExtension(certificate, issuer.certificate.get(), NID_subject_alt_name, names);
  }
  require(X509_sign(certificate, issuer.key.get(), EVP_sha256()) > 0, "sign server");
  return server;
}


}  // namespace pulsebay::testing_pki
