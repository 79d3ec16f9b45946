#pragma once
// The simulated internet's HTTPS test host (port 443 on the web address) and the two certificate
// folders the engine is pointed at: the trust store it verifies with, and the folder of the
// distribution's own roots. The host's certificate is made at start-up, signed by a root of its
// own. When the story says the traffic is intercepted, that root is only in the trust store (as a
// filter's root added locally) and the distribution's folder holds another root; when clear, the
// root is the distribution's own.

#include <filesystem>
#include <string>
#include <thread>

namespace pulsebay::netsim {

// Where the engine's interception check finds its certificates.
struct TrustFolders {
  std::filesystem::path trustStore;  // a PEM file of the roots verification accepts
  std::filesystem::path anchors;     // a folder of PEM files: the distribution's own roots
};

class SimTLS {
 public:
  // Makes the certificates in `folder`, opens the port inside the namespace at `path` and starts
  // answering handshakes; false with the reason when any of it fails.
  bool start(const std::string& path, const std::filesystem::path& folder, bool intercepted, std::string& whyNot);
  ~SimTLS();

  const TrustFolders& folders() const { return folders_; }

 private:
  void serve();

  TrustFolders folders_;
  void* context_ = nullptr;  // the server's SSL_CTX
  int socket_ = -1;
  int stopPipe_[2] = {-1, -1};
  std::thread thread_;
};

}  // namespace pulsebay::netsim
