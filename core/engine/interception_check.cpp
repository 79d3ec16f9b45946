#include "engine/interception_check.hpp"

#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <memory>

#include "engine/blocking_work.hpp"
#include "engine/web_fetch.hpp"

namespace pulsebay {

namespace {

std::optional<Bytes> derOf(X509* certificate) {
  const int length = i2d_X509(certificate, nullptr);
  if (length <= 0) return std::nullopt;
  Bytes der(static_cast<std::size_t>(length));
  unsigned char* out = der.data();
  if (i2d_X509(certificate, &out) != length) return std::nullopt;
  return der;
}

struct Handshake {
  bool trusted = false;
  std::optional<Bytes> root;
};

int captureIndex() {
  static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
  return index;
}

// Called by OpenSSL for every certificate of the chain, the server's own last (depth 0); there the
// store's chain is the verified one, from the server's certificate to the trusted root.
int captureVerifiedRoot(int preverified, X509_STORE_CTX* store) {
  if (preverified != 1 || X509_STORE_CTX_get_error_depth(store) != 0) return preverified;
  auto* ssl = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
  auto* capture = ssl ? static_cast<Handshake*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), captureIndex())) : nullptr;
  STACK_OF(X509)* chain = X509_STORE_CTX_get0_chain(store);
  const int count = chain ? sk_X509_num(chain) : 0;
  if (capture && count > 0) capture->root = derOf(sk_X509_value(chain, count - 1));
  return preverified;
}

CURLcode watchVerification(CURL*, void* context, void* capture) {
  auto* ssl = static_cast<SSL_CTX*>(context);
  SSL_CTX_set_ex_data(ssl, captureIndex(), capture);
  SSL_CTX_set_verify(ssl, SSL_CTX_get_verify_mode(ssl), &captureVerifiedRoot);
  return CURLE_OK;
}

// Connects and completes the TLS handshake only (no request is sent). libcurl verifies the chain
// against the trust store and the host name; either failing fails the connect.
Handshake handshake(const std::string& url, std::chrono::steady_clock::duration timeout,
                    const std::optional<std::string>& trustStoreFile) {
  const CurlHandle curl = verifiedHandle(url, timeout, "https", trustStoreFile);
  if (!curl) return {};
  Handshake capture;
  CURL* handle = curl.get();
  curl_easy_setopt(handle, CURLOPT_CONNECT_ONLY, 1L);
  curl_easy_setopt(handle, CURLOPT_SSL_CTX_FUNCTION, &watchVerification);
  curl_easy_setopt(handle, CURLOPT_SSL_CTX_DATA, &capture);
  if (curl_easy_perform(handle) != CURLE_OK) return {};
  capture.trusted = true;
  return capture;
}

}  // namespace

asio::awaitable<InterceptionResult> InterceptionCheck::check(std::chrono::steady_clock::duration timeout) const {
  auto inspect = [url = url, anchorDirectory = anchorDirectory, trustStoreFile = trustStoreFile, timeout] {
    const Handshake result = handshake(url, timeout, trustStoreFile);
    if (!result.trusted || !result.root) return InterceptionResult::unknown;
    return decide(result.trusted, result.root, readAnchors(anchorDirectory));
  };
  const InterceptionResult result = co_await onWorker(worker, std::move(inspect));
  co_return result;
}

InterceptionResult InterceptionCheck::decide(bool trusted, const std::optional<Bytes>& root,
                                             const std::optional<std::vector<Bytes>>& anchors) {
  // Without the distribution's roots there is nothing to tell a local root from: saying
  // `intercepted` then would raise a false security notice.
  if (!trusted || !root || !anchors) return InterceptionResult::unknown;
  const bool distributed = std::find(anchors->begin(), anchors->end(), *root) != anchors->end();
  return distributed ? InterceptionResult::clear : InterceptionResult::intercepted;
}

std::optional<std::vector<Bytes>> InterceptionCheck::readAnchors(const std::string& directory) {
  std::error_code error;
  std::filesystem::directory_iterator entries(directory, error);
  if (error) return std::nullopt;
  std::vector<Bytes> anchors;
  for (const auto& entry : entries) {
    if (!entry.is_regular_file(error)) continue;
    const std::unique_ptr<BIO, decltype(&BIO_free)> file(BIO_new_file(entry.path().c_str(), "r"), &BIO_free);
    if (!file) continue;
    while (X509* certificate = PEM_read_bio_X509(file.get(), nullptr, nullptr, nullptr)) {
      if (auto der = derOf(certificate)) anchors.push_back(std::move(*der));
      X509_free(certificate);
    }
    ERR_clear_error();  // the read that ends each file leaves an error on this thread's queue
  }
  if (anchors.empty()) return std::nullopt;
  return anchors;
}

}  // namespace pulsebay
