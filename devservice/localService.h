// localService: a local stand-in of the Tavlo photo service, for the demo and the integration tests.
// It listens on 127.0.0.1 (cpp-httplib) and keeps its state in a data directory (see serviceStore.h).
//
// API (query keys as the client sends them; answers are the XML of serviceAnswers.h):
//   GET  /api/get_api_signature.php            a one-time signature as the whole body
//   POST /api/post_photo_xml.php?...           multipart upload, part "file"; answers the page URL
//   GET  /api/create_album_xml.php?...&name=   213 when the album exists
//   GET  /api/get_albums_xml.php?...&user_name=
// Every call needs auth_user_name, api_signature (issued here, accepted once and only for
// signatureLifetimeMs) and auth_token = md5hex(md5hex(password) + signature).
// Pages: "/" (the newest uploads), "/photos/<id>" and "/photos/<id>/image.jpg".
// Control (tests):
//   GET|POST /devservice/fault?mode=M[&endpoints=E][&count=N][&delay_ms=D][&code=C][&scope=run]
//            arms fault M (faultInjection.h names) for the next N (default 1) requests to E
//            (default calls); scope=run makes it the rule for the whole run; mode=none clears all.
//   GET /devservice/requests   the endpoint paths of the requests so far, one a line.
//
// Start and Stop are for one thread; the rest is thread-safe. The process ignores SIGPIPE once a
// service has started (a client that goes away must not end the server).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "devservice/faultInjection.h"
#include "devservice/serviceStore.h"

namespace httplib {
class Server;
struct Request;
struct Response;
class ContentReader;
}  // namespace httplib

namespace devservice {

struct LocalServiceOptions {
  std::filesystem::path dataDir;  // created when missing
  int port = 0;                   // 0: any free port (see LocalService::port)
  // Accounts to add (or whose password to change) at start, as name and password.
  std::vector<std::pair<std::string, std::string>> accounts;
  int64_t signatureLifetimeMs = 10 * 60 * 1000;
  int keepAliveSeconds = 2;       // how long an idle connection is kept open
  FaultRule runFault;             // fault for every matching request of the run
  // Receives one line per request (method, path, status); null for none. Called on server threads.
  std::function<void(const std::string&)> log;
  // Receives each request's path when it has arrived, before it is answered (the client is still
  // waiting); null for none. Called on server threads.
  std::function<void(const std::string&)> received;
};

class LocalService {
 public:
  explicit LocalService(LocalServiceOptions options);
  ~LocalService();  // stops
  LocalService(const LocalService&) = delete;
  LocalService& operator=(const LocalService&) = delete;

  // Opens the data directory, binds 127.0.0.1 and starts serving on a thread of its own. False with
  // *error set when the data directory cannot be used or the port cannot be bound.
  bool Start(std::string* error);
  // Stops serving (waits for requests in progress; delayed answers are cut short). Idempotent.
  void Stop();

  // The bound port (valid after Start) and "127.0.0.1:<port>".
  int port() const { return port_; }
  std::string hostAndPort() const;
  FaultInjector& faults() { return faults_; }
  ServiceStore* store() { return store_.get(); }
  // Endpoint paths of the requests so far, in the order they arrived (the last 100000).
  std::vector<std::string> requestLog() const;

 private:
  void Route();
  void HandleSignature(const httplib::Request& req, httplib::Response& res);
  void HandleUpload(const httplib::Request& req, httplib::Response& res,
                    const httplib::ContentReader& reader);
  void HandleCreateAlbum(const httplib::Request& req, httplib::Response& res);
  void HandleListAlbums(const httplib::Request& req, httplib::Response& res);
  void HandleFaultControl(const httplib::Request& req, httplib::Response& res);

  // Plays the fault if it replaces the answer (true); kSlow only delays, see Delay.
  bool PlayFault(const FaultRule& fault, const httplib::Request& req, httplib::Response& res);
  void Delay(const FaultRule& fault);
  // Checks user, signature (using it up) and token; 0 and the account name, or an error number.
  int Authenticate(const httplib::Request& req, std::string* account, std::string* message);
  void Record(const std::string& path);
  std::string PageBase(const httplib::Request& req) const;

  LocalServiceOptions options_;
  std::unique_ptr<ServiceStore> store_;
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  FaultInjector faults_;

  mutable std::mutex mutex_;
  std::condition_variable stopping_;
  bool stopped_ = false;
  std::vector<std::string> requestLog_;
};

}  // namespace devservice
