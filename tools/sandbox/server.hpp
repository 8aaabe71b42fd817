#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "base/error.hpp"
#include "sandbox/options.hpp"

namespace httplib {
class SSLServer;
struct Request;
struct Response;
}  // namespace httplib

namespace sandbox {

class BearerCheck;
class FaultInjector;
class Router;
class Store;

// The sandbox as one object: HTTPS on 127.0.0.1, the token check, the injected faults and
// the routes over one store. Requests are served on a pool of threads.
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

  int port() const { return port_; }
  std::string address() const;  // "127.0.0.1:PORT"
  const std::filesystem::path& certificatePath() const { return certificatePath_; }

 private:
  void serve(const httplib::Request& request, httplib::Response& response);

  Options options_;
  std::filesystem::path certificatePath_;
  std::unique_ptr<BearerCheck> bearer_;
  std::unique_ptr<FaultInjector> faults_;
  std::unique_ptr<Store> store_;
  std::unique_ptr<Router> router_;
  std::unique_ptr<httplib::SSLServer> http_;
  std::thread listener_;
  std::atomic<bool> listenerEnded_ = false;
  int port_ = 0;
};

}  // namespace sandbox
