/*
 * Answers TLS handshakes as the HTTPS test host, with keys and certificates made anew at each
 * start. The host's certificate is signed by the root in the trust store in both stories; they
 * differ in whether the distribution's folder holds that same root or one with another key.
 * start() writes these files before it opens the port and starts the thread, which serves one
 * connection at a time. The destructor stops that thread through a pipe before it frees the
 * context the thread uses.
 */
#include "netsim/sim_tls.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>

#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "netns/netns_fixture.hpp"
#include "netsim/sim_network.hpp"

namespace pulsebay::netsim {

namespace {

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Certificate = std::unique_ptr<X509, decltype(&X509_free)>;

Key newKey() { return Key(EVP_EC_gen("P-256"), &EVP_PKEY_free); }

bool addExtension(X509* certificate, X509* issuer, int nid, const char* value) {
  // The context lets a value depend on the certificates: "hash" is computed from the subject's
  // public key, so the key must be set before this is called.
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
  if (!extension) return false;
  const bool added = X509_add_ext(certificate, extension, -1) == 1;
  // X509_add_ext stores a copy, so the extension is freed here whether or not it was added.
  X509_EXTENSION_free(extension);
  return added;
}

// A certificate for `key` named `name`, signed by `issuerKey` (itself when `issuer` is null), valid
// from an hour ago for a day.
Certificate issue(EVP_PKEY* key, const char* name, X509* issuer, EVP_PKEY* issuerKey, long serial) {
  Certificate certificate(X509_new(), &X509_free);
  if (!certificate) return certificate;
  X509* c = certificate.get();
  // Versions count from zero, so 2 means X.509 version 3, the one that allows extensions.
  X509_set_version(c, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(c), serial);
  X509_gmtime_adj(X509_getm_notBefore(c), -3600);
  X509_gmtime_adj(X509_getm_notAfter(c), 24 * 3600);
  X509_set_pubkey(c, key);
  X509_NAME_add_entry_by_txt(X509_get_subject_name(c), "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(name), -1, -1, 0);
  // A root names itself as issuer, so its subject has to be filled in before this line.
  X509_set_issuer_name(c, issuer ? X509_get_subject_name(issuer) : X509_get_subject_name(c));
  X509* signer = issuer ? issuer : c;
  // The host's entry is of the IP kind because clients that connect by address compare that, not
  // the common name. Signing comes last since the signature covers everything set before it;
  // X509_sign returns the signature's length, hence the test for more than 0.
  const bool ok =
      (issuer ? addExtension(c, signer, NID_basic_constraints, "critical,CA:FALSE") &&
                    addExtension(c, signer, NID_subject_alt_name, (std::string("IP:") + kWebAddress).c_str()) &&
                    addExtension(c, signer, NID_ext_key_usage, "serverAuth")
              : addExtension(c, signer, NID_basic_constraints, "critical,CA:TRUE") &&
                    addExtension(c, signer, NID_key_usage, "critical,keyCertSign,cRLSign")) &&
      addExtension(c, signer, NID_subject_key_identifier, "hash") &&
      X509_sign(c, issuerKey, EVP_sha256()) > 0;
  if (!ok) certificate.reset();
  return certificate;
}

bool writePEM(const std::filesystem::path& file, X509* certificate) {
  FILE* out = std::fopen(file.c_str(), "w");
  if (!out) return false;
  const bool written = PEM_write_X509(out, certificate) == 1;
  // Buffered data may fail to reach the disk only at the close, so its result counts too. The
  // close stands first so that it also runs after a failed write.
  return std::fclose(out) == 0 && written;
}

}  // namespace

bool SimTLS::start(const std::string& path, const std::filesystem::path& folder, bool intercepted,
                   std::string& whyNot) {
  // Set in advance for all the early returns below; it also remains after success, so only the
  // return value tells the outcome.
  whyNot = "cannot make the simulated HTTPS host's certificates";
  Key rootKey = newKey();
  Key otherKey = newKey();
  Key hostKey = newKey();
  if (!rootKey || !otherKey || !hostKey) return false;
  // When intercepted, the host's root is the filter's and `other` takes the distribution's name
  // with its own key. When clear, this root carries the distribution's name and goes to both
  // places.
  Certificate root = issue(rootKey.get(), intercepted ? "Netsim Filter Root" : "Netsim Distribution Root", nullptr,
                           rootKey.get(), 1);
  Certificate other = issue(otherKey.get(), "Netsim Distribution Root", nullptr, otherKey.get(), 2);
  if (!root || !other) return false;
  Certificate host = issue(hostKey.get(), kWebAddress, root.get(), rootKey.get(), 3);
  if (!host) return false;

  folders_.trustStore = folder / "trusted-roots.pem";
  folders_.anchors = folder / "distribution-roots";
  std::error_code error;
  // A folder that already exists is no error here, but its parent must exist.
  std::filesystem::create_directory(folders_.anchors, error);
  if (error || !writePEM(folders_.trustStore, root.get()) ||
      !writePEM(folders_.anchors / "root.pem", intercepted ? other.get() : root.get())) {
    return false;
  }

  SSL_CTX* context = SSL_CTX_new(TLS_server_method());
  // Stored at once, so the destructor frees it after any later failure. The context takes its own
  // references to certificate and key, and the local owners may let go at return.
  context_ = context;
  if (!context || SSL_CTX_use_certificate(context, host.get()) != 1 ||
      SSL_CTX_use_PrivateKey(context, hostKey.get()) != 1) {
    return false;
  }

  {
    // Only the creation has to happen inside; bind and listen below act in the namespace the
    // socket belongs to.
    netns_testing::Inside inside(path);
    if (inside.entered()) socket_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(443);
  inet_pton(AF_INET, kWebAddress, &address.sin_addr);
  const int yes = 1;
  if (socket_ < 0 || setsockopt(socket_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes) != 0 ||
      bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(socket_, 16) != 0 ||
      pipe2(stopPipe_, O_CLOEXEC) != 0) {
    whyNot = "cannot open the simulated HTTPS host's port inside its namespace";
    return false;
  }
  thread_ = std::thread([this] { serve(); });
  return true;
}

SimTLS::~SimTLS() {
  // The thread must have ended before its descriptors are closed and its context is freed. If
  // start() failed there is no thread, and unopened descriptors are still -1.
  if (thread_.joinable()) {
    const char stop = 1;
    (void)!write(stopPipe_[1], &stop, 1);
    thread_.join();
  }
  for (const int fd : {socket_, stopPipe_[0], stopPipe_[1]}) {
    if (fd >= 0) close(fd);
  }
  SSL_CTX_free(static_cast<SSL_CTX*>(context_));
}

void SimTLS::serve() {
  // A client that hangs up before the close notice would end the process with SIGPIPE: on this
  // thread the signal is blocked, and taken back after every connection.
  sigset_t pipeSignal;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
  const timespec now{0, 0};
  while (true) {
    pollfd fds[2] = {{stopPipe_[0], POLLIN, 0}, {socket_, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0 && errno != EINTR) return;
    if (fds[0].revents) return;
    if (!(fds[1].revents & POLLIN)) continue;
    const int client = accept4(socket_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    // The handshake is all the check needs; a client that stalls is let go after half a second.
    const timeval limit{0, 500000};
    setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    setsockopt(client, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    if (SSL* ssl = SSL_new(static_cast<SSL_CTX*>(context_))) {
      // SSL_free doesn't close a descriptor given this way, so the client is closed separately
      // below.
      SSL_set_fd(ssl, client);
      // The close notice is sent only after a completed handshake, as SSL_shutdown must not follow
      // a fatal error.
      if (SSL_accept(ssl) == 1) {
        char buffer[512];
        (void)SSL_read(ssl, buffer, sizeof buffer);  // until the client ends the connection or the limit
        SSL_shutdown(ssl);
      }
      SSL_free(ssl);
    }
    close(client);
    // With a zero timeout this takes a pending SIGPIPE without waiting and ends the loop once none
    // is left.
    while (sigtimedwait(&pipeSignal, nullptr, &now) == SIGPIPE) {
    }
  }
}

}  // namespace pulsebay::netsim
