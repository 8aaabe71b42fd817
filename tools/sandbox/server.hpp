#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>

#include "base/error.hpp"
#include "common/https_listener.hpp"
#include "sandbox/options.hpp"

namespace sandbox {

class BearerCheck;
class FaultInjector;
class Router;
struct Reply;
class Store;

// The sandbox as one object: HTTPS on 127.0.0.1, the token check, the injected faults and
// the routes over one store. Every connection is served on a thread of its own.
class Server {
 public:
  explicit Server(Options options);
  ~Server();

  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Makes or reuses the certificate, loads the data file and starts listening. Once it
  // returns, the port is bound and connections are accepted.
  base::Status start();
  // Stops listening and waits for the requests in flight; safe to call more than once.
  void stop();

  int port() const;
  std::string address() const;  // "127.0.0.1:PORT"
  const std::filesystem::path& certificatePath() const { return certificatePath_; }
  // How many TLS connections clients have opened so far.
  std::size_t acceptedConnections() const;

 private:
  Reply serve(const common::HttpRequest& request);

  Options options_;
  std::filesystem::path certificatePath_;
  std::unique_ptr<BearerCheck> bearer_;
  std::unique_ptr<FaultInjector> faults_;
  std::unique_ptr<Store> store_;
  std::unique_ptr<Router> router_;
  std::unique_ptr<common::HttpsListener> https_;
};

}  // namespace sandbox
