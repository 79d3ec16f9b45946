#pragma once
// A certificate authority made at test time, and certificates it signs, for loopback TLS servers.

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>
#include <string>
#include <vector>

namespace pulsebay::testing_pki {

struct KeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertificateFree {
  void operator()(X509* certificate) const { X509_free(certificate); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Certificate = std::unique_ptr<X509, CertificateFree>;

struct Identity {
  Key key;
  Certificate certificate;
  std::string certificatePEM() const;
  std::string keyPEM() const;
};

// A self-signed authority.
Identity makeAuthority(const std::string& commonName);
// A server certificate signed by `issuer`, with subject alternative names such as
// "DNS:dot.test" and "IP:127.0.0.1".
Identity makeServer(const Identity& issuer, const std::vector<std::string>& alternativeNames);


}  // namespace pulsebay::testing_pki
