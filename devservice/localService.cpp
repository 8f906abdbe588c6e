#include "devservice/localService.h"

#include <httplib.h>
#include <sys/socket.h>

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "devservice/connectionCloser.h"
#include "devservice/multipartReader.h"
#include "devservice/serviceAnswers.h"
#include "devservice/webPages.h"

namespace devservice {
namespace {

constexpr char kXmlType[] = "text/xml; charset=utf-8";
constexpr char kHtmlType[] = "text/html; charset=utf-8";
// The request log keeps at most this many paths; the oldest is dropped first.
constexpr size_t kMaxRequestLog = 100000;
// 2 << 30 is 2,147,483,648 bytes, the largest request body the server accepts.
constexpr size_t kMaxUploadBytes = size_t(2) << 30;  // 2 GiB

constexpr char kSignaturePath[] = "/api/get_api_signature.php";
constexpr char kUploadPath[] = "/api/post_photo_xml.php";
constexpr char kCreateAlbumPath[] = "/api/create_album_xml.php";
constexpr char kListAlbumsPath[] = "/api/get_albums_xml.php";

void AnswerXml(httplib::Response& res, const std::string& xml) {
  res.status = 200;
  res.set_content(xml, kXmlType);
}

void AnswerError(httplib::Response& res, int code, const std::string& message) {
  AnswerXml(res, ErrorAnswer(code, message));
}

// A whole decimal number (optionally signed, with fraction); none for anything else.
std::optional<double> ParseDouble(const std::string& text) {
  // Texts over 64 characters are refused before parsing, and from_chars must consume the whole
  // text, so "1.5x" or " 1.5" gives none.
  if (text.empty() || text.size() > 64) return std::nullopt;
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<int64_t> ParseInt(std::string_view text) {
  int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Empty text and trailing characters are refused, and a value beyond int64_t gives an error code
  // and so none.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Uploads reach their handler with this Content-Type, and their own under kUploadContentType (see
// the pre-routing handler in Route), so that the body arrives as raw bytes for MultipartReader.
constexpr char kRawType[] = "application/octet-stream";
constexpr char kUploadContentType[] = "X-Devservice-Upload-Content-Type";

// Reads and throws away the request body, so the connection stays usable.
void DrainBody(const httplib::Request& req, const httplib::ContentReader& reader) {
  // Both forms read the body to its end and discard it, so its bytes are not left in the
  // connection ahead of the next request.
  if (req.is_multipart_form_data())
    reader([](const httplib::MultipartFormData&) { return true; },
           [](const char*, size_t) { return true; });
  else
    reader([](const char*, size_t) { return true; });
}

// The part of an upload being written to disk.
struct UploadSink {
  std::filesystem::path path;
  std::FILE* file = nullptr;
  bool inFilePart = false;
  bool sawFile = false;
  bool writeFailed = false;
  std::string fileName;
  int64_t size = 0;

  ~UploadSink() {
    if (file) std::fclose(file);
  }
  bool Begin(const MultipartPart& part) {
    inFilePart = false;
    // Only the first part named "file" is written; later ones and every other part pass with
    // inFilePart false, so Write drops their bytes.
    if (part.name != "file" || sawFile) return true;  // other parts are read and ignored
    sawFile = inFilePart = true;
    fileName = part.fileName;
    // The file is opened only when the file part begins, so a form without one opens no file and
    // leaves sawFile false.
    file = std::fopen(path.c_str(), "wb");
    if (!file) writeFailed = true;
    return !writeFailed;
  }
  bool Write(const char* data, size_t n) {
    if (!inFilePart) return true;
    if (std::fwrite(data, 1, n, file) != n) writeFailed = true;
    size += int64_t(n);
    return !writeFailed;
  }
  // Closes the file; false when anything failed. (No fsync: the service keeps its data across
  // restarts of itself, not across a crash of the machine.)
  bool Finish() {
    if (!file) return !writeFailed;
    // Both fflush and fclose are checked, since buffered data may only fail to reach the disk
    // here; file is cleared so the destructor does not close it again.
    bool ok = std::fflush(file) == 0;
    ok = std::fclose(file) == 0 && ok;
    file = nullptr;
    return ok && !writeFailed;
  }
};

// Host header fit to stand in a page address, else none.
bool IsPlainHost(const std::string& host) {
  // Only letters, digits, dots, dashes, colons and brackets pass, so "localhost:8080" or
  // "[::1]:80" is used, while a host with "/" or a space falls back to hostAndPort.
  if (host.empty() || host.size() > 255) return false;
  for (char c : host) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '.' || c == '-' || c == ':' || c == '[' || c == ']';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

LocalService::LocalService(LocalServiceOptions options) : options_(std::move(options)) {}

LocalService::~LocalService() { Stop(); }

std::string LocalService::hostAndPort() const { return "127.0.0.1:" + std::to_string(port_); }

std::vector<std::string> LocalService::requestLog() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requestLog_;
}

void LocalService::Record(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (requestLog_.size() >= kMaxRequestLog) requestLog_.erase(requestLog_.begin());
  requestLog_.push_back(path);
}

bool LocalService::Start(std::string* error) {
  std::string ignored;
  // A null error pointer is pointed at a local string, so every branch can write to *error.
  if (!error) error = &ignored;
  if (server_) {
    *error = "already started";
    return false;
  }
  // SIGPIPE is ignored for the whole process, so writing to a socket the client has closed gives
  // an error instead of ending the process.
  std::signal(SIGPIPE, SIG_IGN);
  store_ = ServiceStore::Open(options_.dataDir, error);
  if (!store_) return false;
  // The configured accounts are written to the store on each start; any failure stops Start before
  // a server is made.
  for (const auto& [name, password] : options_.accounts) {
    if (!store_->SetAccount(name, password)) {
      *error = "cannot store the account " + name;
      return false;
    }
  }
  faults_.SetRunRule(options_.runFault);

  server_ = std::make_unique<httplib::Server>();
  server_->set_keep_alive_max_count(1000);
  server_->set_tcp_nodelay(true);  // answers are written in pieces; Nagle would hold the last one back
  // A keep-alive timeout below one second is raised to one.
  server_->set_keep_alive_timeout(std::max(1, options_.keepAliveSeconds));
  server_->set_read_timeout(30);
  server_->set_write_timeout(30);
  server_->set_payload_max_length(kMaxUploadBytes);
  // The library's default also sets SO_REUSEPORT, which would let a second service share the port
  // silently; a port in use must be reported instead.
  server_->set_socket_options([](socket_t sock) {
    const int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  Route();

  // errno is cleared so the message below cites only an error left by the bind calls.
  errno = 0;
  if (options_.port == 0) {
    // Port 0 asks for any free port; bind_to_any_port returns the port it got, or a value at or
    // below zero on failure.
    port_ = server_->bind_to_any_port("127.0.0.1");
  } else {
    port_ = server_->bind_to_port("127.0.0.1", options_.port) ? options_.port : -1;
  }
  if (port_ <= 0) {
    *error = "cannot listen on 127.0.0.1:" + std::to_string(options_.port) +
             (errno ? std::string(" (") + std::strerror(errno) + ")" : std::string());
    // Resetting server_ lets Start be tried again, since a non-null server_ means already started.
    server_.reset();
    port_ = 0;
    return false;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // stopped_ is cleared so Delay waits again after an earlier Stop.
    stopped_ = false;
  }
  // The lambda reads server_ on the new thread; it stays set until Stop has joined this thread.
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // stop() does nothing to a server that has not entered its accept loop yet, so wait for it
  // (cpp-httplib 0.11 has no wait_until_ready).
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!server_->is_running() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // After ten seconds without an accept loop, Stop is called to take down the thread and the
  // server.
  if (!server_->is_running()) {
    *error = "the server did not start";
    Stop();
    return false;
  }
  return true;
}

void LocalService::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // stopped_ is set under the mutex before notifying, so a handler in Delay either sees it when
    // it checks or is woken by the notify.
    stopped_ = true;
  }
  stopping_.notify_all();
  if (server_) {
    server_->stop();
    // Idle keep-alive connections would hold the server's threads for their whole timeout.
    if (port_ > 0) CloseConnectionsOnPort(port_);
  }
  // The thread is joined before server_ is reset, so the accept loop never runs on a destroyed
  // server.
  if (thread_.joinable()) thread_.join();
  server_.reset();
}

void LocalService::Route() {
  httplib::Server& s = *server_;
  s.Get(kSignaturePath, [this](const httplib::Request& q, httplib::Response& r) {
    HandleSignature(q, r);
  });
  s.Post(kUploadPath, [this](const httplib::Request& q, httplib::Response& r,
                             const httplib::ContentReader& reader) { HandleUpload(q, r, reader); });
  s.Get(kCreateAlbumPath, [this](const httplib::Request& q, httplib::Response& r) {
    HandleCreateAlbum(q, r);
  });
  s.Get(kListAlbumsPath, [this](const httplib::Request& q, httplib::Response& r) {
    HandleListAlbums(q, r);
  });

  s.Get("/", [this](const httplib::Request&, httplib::Response& r) {
    r.set_content(IndexPage(store_->RecentPhotos(200)), kHtmlType);
  });
  s.Get(R"(/photos/(\d+))", [this](const httplib::Request& q, httplib::Response& r) {
    // The pattern admits only digits, but a number too big for int64_t still parses to none and
    // answers 404.
    const auto id = ParseInt(q.matches[1].str());
    const auto photo = id ? store_->Photo(*id) : std::nullopt;
    if (!photo) {
      r.status = 404;
      r.set_content(NotFoundPage(), kHtmlType);
      return;
    }
    r.set_content(PhotoPage(*photo), kHtmlType);
  });
  s.Get(R"(/photos/(\d+)/image\.jpg)", [this](const httplib::Request& q, httplib::Response& r) {
    const auto id = ParseInt(q.matches[1].str());
    // The stream is shared with the content provider, which the library calls after this handler
    // returns, so it must outlive the handler.
    auto file = std::make_shared<std::ifstream>();
    std::error_code ec;
    uintmax_t size = 0;
    if (id && store_->Photo(*id)) {
      const std::filesystem::path path = store_->PhotoPath(*id);
      size = std::filesystem::file_size(path, ec);
      // The file is opened only for a known photo whose size could be read; any failure leaves it
      // closed, which answers 404.
      if (!ec) file->open(path, std::ios::binary);
    }
    if (!id || !file->is_open()) {
      r.status = 404;
      r.set_content(NotFoundPage(), kHtmlType);
      return;
    }
    r.set_content_provider(size_t(size), "image/jpeg",
                           [file](size_t offset, size_t length, httplib::DataSink& sink) {
                             char buffer[64 * 1024];
                             // Each call seeks to the asked offset and sends at most 64 KiB: for a
                             // 102,400-byte file the first call sends 65,536 bytes and the next,
                             // at offset 65,536, the last 36,864. A read that gets nothing returns
                             // false and ends the answer.
                             file->seekg(std::streamoff(offset));
                             const size_t n = std::min(length, sizeof buffer);
                             file->read(buffer, std::streamsize(n));
                             if (file->gcount() <= 0) return false;
                             return sink.write(buffer, size_t(file->gcount()));
                           });
  });

  s.Get("/devservice/fault", [this](const httplib::Request& q, httplib::Response& r) {
    HandleFaultControl(q, r);
  });
  s.Post("/devservice/fault", [this](const httplib::Request& q, httplib::Response& r) {
    HandleFaultControl(q, r);
  });
  s.Get("/devservice/requests", [this](const httplib::Request&, httplib::Response& r) {
    std::string lines;
    for (const std::string& path : requestLog()) lines += path + "\n";
    r.set_content(lines, "text/plain; charset=utf-8");
  });

  // The multipart parser of cpp-httplib 0.11 refuses the plug-in's bodies (see multipartReader.h),
  // so uploads are handed over as raw bytes: their Content-Type moves to another header field.
  // The request object is not const inside the library; only the handler interface is.
  s.set_pre_routing_handler([this](const httplib::Request& q, httplib::Response&) {
    // The pre-routing handler sees every request, so options_.received also hears paths that match
    // no route.
    if (options_.received) options_.received(q.path);
    // Only the upload path is rewritten: with Content-Type set to octet-stream the library passes
    // the body on as raw bytes, and the original type, with its boundary, waits under
    // kUploadContentType.
    if (q.path == kUploadPath && q.has_header("Content-Type")) {
      auto& request = const_cast<httplib::Request&>(q);
      const std::string type = request.get_header_value("Content-Type");
      // The old value is erased first because the headers are a multimap; emplace alone would keep
      // both values.
      request.headers.erase("Content-Type");
      request.headers.emplace("Content-Type", kRawType);
      request.headers.emplace(kUploadContentType, type);
    }
    // Unhandled lets routing go on to the matching handler.
    return httplib::Server::HandlerResponse::Unhandled;
  });

  // Anything else, and failures inside a handler, still get an error element.
  s.set_error_handler([](const httplib::Request&, httplib::Response& r) {
    // A body a handler already set is kept; only empty answers get an error element. Statuses
    // other than 404 and 5xx become the code as they are, so 400 gives code 400.
    if (!r.body.empty()) return;
    const int code = r.status == 404 ? kErrorNotFound : r.status >= 500 ? kErrorInternal : r.status;
    r.set_content(ErrorAnswer(code, r.status == 404 ? "No such endpoint" : "Bad request"), kXmlType);
  });
  // Any exception thrown by a handler becomes a 500 with an internal-error element.
  s.set_exception_handler([](const httplib::Request&, httplib::Response& r, std::exception_ptr) {
    r.status = 500;
    r.set_content(ErrorAnswer(kErrorInternal, "Internal error"), kXmlType);
  });
  s.set_logger([this](const httplib::Request& q, const httplib::Response& r) {
    if (options_.log) options_.log(q.method + " " + q.path + " " + std::to_string(r.status));
  });
}

bool LocalService::PlayFault(const FaultRule& fault, const httplib::Request& req,
                             httplib::Response& res) {
  switch (fault.mode) {
    // kSlow answers normally and is not played here; each handler calls Delay once its answer is
    // set.
    case FaultMode::kNone:
    case FaultMode::kSlow:
      return false;
    case FaultMode::kClose:
      // Only the socket is shut down and res is left unset; true tells the handler to skip its
      // work.
      CloseConnectionOf(req.remote_addr, req.remote_port, req.local_port);
      return true;
    case FaultMode::kHttp500:
      res.status = 500;
      res.set_content(ErrorAnswer(fault.code, "Internal server error"), kXmlType);
      return true;
    case FaultMode::kTruncated: {
      // The answer stops right after the digits of the code, before its closing quote.
      std::string xml = ErrorAnswer(fault.code, "Internal server error");
      const std::string digits = "code=\"" + std::to_string(fault.code);
      // The cut lands right after the digits: for code 500 the body ends in code="500 with no
      // closing quote.
      xml.resize(xml.find(digits) + digits.size());
      AnswerXml(res, xml);
      return true;
    }
    case FaultMode::kNotUTF8: {
      // The fault code stays in plain digits, while the error text, the photo address and the
      // album name each carry the bad bytes.
      std::string body = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rsp status=\"fail\">\n<error code=\"";
      body += std::to_string(fault.code) + "\">\xC3\x28 \xFF\xFE</error>\n";
      body += "<photo><url>http://\xFF/photos/0</url></photo>\n";
      body += "<albums_count>1</albums_count><albums><album><name>\xFF</name></album></albums>\n</rsp>\n";
      AnswerXml(res, body);
      return true;
    }
  }
  return false;
}

void LocalService::Delay(const FaultRule& fault) {
  // Zero or negative delays return at once; otherwise it waits up to delayMs and wakes early when
  // Stop sets stopped_, so stopping never waits out a slow fault.
  if (fault.mode != FaultMode::kSlow || fault.delayMs <= 0) return;
  std::unique_lock<std::mutex> lock(mutex_);
  stopping_.wait_for(lock, std::chrono::milliseconds(fault.delayMs), [this] { return stopped_; });
}

int LocalService::Authenticate(const httplib::Request& req, std::string* account,
                               std::string* message) {
  // All three parameters must be present before anything is looked up; the first missing one is
  // named.
  for (const char* key : {"auth_user_name", "api_signature", "auth_token"}) {
    if (!req.has_param(key)) {
      *message = std::string("Missing parameter ") + key;
      return kErrorMissingParameter;
    }
  }
  *account = req.get_param_value("auth_user_name");
  const std::string signature = req.get_param_value("api_signature");
  const std::optional<std::string> digest = store_->PasswordDigest(*account);
  if (!digest) {
    *message = "Unknown user";
    return kErrorUnknownUser;
  }
  // The account must be known before the signature is checked, and the signature is checked before
  // the token.
  switch (store_->UseSignature(signature, options_.signatureLifetimeMs)) {
    case SignatureCheck::kAccepted:
      break;
    case SignatureCheck::kUnknown:
      *message = "Unknown API signature";
      return kErrorUnknownSignature;
    case SignatureCheck::kUsed:
      *message = "API signature used before";
      return kErrorUsedSignature;
    case SignatureCheck::kExpired:
      *message = "API signature expired";
      return kErrorExpiredSignature;
  }
  // The expected token is the MD5 hex of the stored digest with the signature appended, so a token
  // matches only the signature it was made with.
  if (req.get_param_value("auth_token") != Md5Hex(*digest + signature)) {
    *message = "Wrong password";
    return kErrorBadToken;
  }
  return 0;
}

std::string LocalService::PageBase(const httplib::Request& req) const {
  const std::string host = req.get_header_value("Host");
  return "http://" + (IsPlainHost(host) ? host : hostAndPort());
}

void LocalService::HandleSignature(const httplib::Request& req, httplib::Response& res) {
  Record(req.path);
  const FaultRule fault = faults_.Take(kEndpointSignature);
  if (PlayFault(fault, req, res)) return;
  // The answer is set before Delay, so a slow fault holds back an answer that is already complete.
  res.set_content(store_->IssueSignature(), "text/plain; charset=utf-8");
  Delay(fault);
}

void LocalService::HandleUpload(const httplib::Request& req, httplib::Response& res,
                                const httplib::ContentReader& reader) {
  Record(req.path);
  const FaultRule fault = faults_.Take(kEndpointUpload);
  // For kClose the body is not drained, because the connection has just been shut down.
  if (fault.mode == FaultMode::kClose) {
    PlayFault(fault, req, res);
    return;
  }
  if (PlayFault(fault, req, res)) {
    // Other played faults still read the whole body so their answer goes out on a usable
    // connection.
    DrainBody(req, reader);
    return;
  }

  std::string account, message;
  int code = Authenticate(req, &account, &message);
  PhotoRecord photo;
  if (code == 0) {
    // All eight form parameters must be present, even if empty; the first missing one is named.
    for (const char* key : {"caption", "description", "tags", "object_latitude", "object_longitude",
                            "latitude", "longitude", "privacy"}) {
      if (!req.has_param(key)) {
        code = kErrorMissingParameter;
        message = std::string("Missing parameter ") + key;
        break;
      }
    }
  }
  if (code == 0) {
    const auto lat = ParseDouble(req.get_param_value("latitude"));
    const auto lon = ParseDouble(req.get_param_value("longitude"));
    const auto objectLat = ParseDouble(req.get_param_value("object_latitude"));
    const auto objectLon = ParseDouble(req.get_param_value("object_longitude"));
    const auto privacy = ParseInt(req.get_param_value("privacy"));
    // Each number must parse and positions must lie within range, e.g. latitude 91 or longitude
    // -180.5 gives kErrorBadNumber; privacy has no range check here.
    if (!lat || !lon || !objectLat || !objectLon || !privacy || std::abs(*lat) > 90 ||
        std::abs(*lon) > 180 || std::abs(*objectLat) > 90 || std::abs(*objectLon) > 180) {
      code = kErrorBadNumber;
      message = "Position or privacy is not a valid number";
    } else {
      photo.latitude = *lat;
      photo.longitude = *lon;
      photo.objectLatitude = *objectLat;
      photo.objectLongitude = *objectLon;
      photo.privacy = *privacy;
    }
  }
  if (code == 0 && req.has_param("add_to_album_name")) {
    photo.album = req.get_param_value("add_to_album_name");
    // An empty album name means no album; a named album must already exist for this account.
    if (!photo.album.empty() && !store_->HasAlbum(account, photo.album)) {
      code = kErrorUnknownAlbum;
      message = "No such album";
    }
  }
  if (code != 0) {
    DrainBody(req, reader);
    AnswerError(res, code, message);
    return;
  }
  const std::optional<std::string> boundary =
      MultipartReader::BoundaryOf(req.get_header_value(kUploadContentType));
  if (!boundary) {
    DrainBody(req, reader);
    AnswerError(res, kErrorMissingFile, "The upload is not a multipart form");
    return;
  }

  UploadSink sink;
  sink.path = store_->NewUploadPath();
  MultipartReader parts(
      *boundary, [&sink](const MultipartPart& part) { return sink.Begin(part); },
      [&sink](const char* data, size_t n) { return sink.Write(data, n); });
  // The callback always returns true and Feed's result is not checked; the form's soundness is
  // judged afterwards by Complete.
  bool read = reader([&parts](const char* data, size_t n) {
    parts.Feed(data, n);
    return true;  // read on to the end even when the form is broken, to keep the connection
  });
  // When the library could not read the body, read is already false and Complete is not called.
  read = read && parts.Complete();
  // Finish runs in every case, so the file is closed before it may be removed.
  const bool written = sink.Finish();
  std::error_code ec;
  if (!read || !sink.sawFile || !written) {
    // The partial file is removed on any failure; a storage failure is reported before a broken
    // form, and a broken form before a missing file part.
    std::filesystem::remove(sink.path, ec);
    if (!written) AnswerError(res, kErrorStorage, "The photo could not be stored");
    else if (!read) AnswerError(res, kErrorMissingFile, "Malformed multipart body");
    else AnswerError(res, kErrorMissingFile, "No file part named file");
    return;
  }
  photo.account = account;
  photo.fileName = sink.fileName;
  photo.caption = req.get_param_value("caption");
  photo.description = req.get_param_value("description");
  photo.tags = req.get_param_value("tags");
  photo.size = sink.size;
  const std::optional<int64_t> id = store_->AddPhoto(photo, sink.path);
  if (!id) {
    AnswerError(res, kErrorStorage, "The photo could not be stored");
    return;
  }
  // The photo's address starts from PageBase, so it uses the host the client named; Delay comes
  // only after the answer is set.
  AnswerXml(res, PhotoStoredAnswer(*id, PageBase(req) + PhotoPagePath(*id)));
  Delay(fault);
}

void LocalService::HandleCreateAlbum(const httplib::Request& req, httplib::Response& res) {
  Record(req.path);
  const FaultRule fault = faults_.Take(kEndpointCreateAlbum);
  if (PlayFault(fault, req, res)) return;
  std::string account, message;
  int code = Authenticate(req, &account, &message);
  if (code == 0 && !req.has_param("name")) {
    code = kErrorMissingParameter;
    message = "Missing parameter name";
  }
  // name is read even after an earlier error, but is only used while code is still 0.
  const std::string name = req.get_param_value("name");
  if (code == 0 && name.empty()) {
    code = kErrorEmptyAlbumName;
    message = "The album name is empty";
  }
  if (code == 0) {
    switch (store_->CreateAlbum(account, name)) {
      case AlbumCreation::kCreated:
        break;
      case AlbumCreation::kExists:
        code = kErrorAlbumExists;
        message = "The album exists already";
        break;
      case AlbumCreation::kFailed:
        code = kErrorStorage;
        message = "The album could not be stored";
        break;
    }
  }
  if (code != 0) {
    AnswerError(res, code, message);
  } else {
    const auto names = store_->AlbumNames(account);
    // The answer's count is the number of the account's albums after this one was created.
    AnswerXml(res, AlbumCreatedAnswer(int64_t(names.size()), name));
  }
  // Delay runs after error answers as well, so a slow fault slows failures too.
  Delay(fault);
}

void LocalService::HandleListAlbums(const httplib::Request& req, httplib::Response& res) {
  Record(req.path);
  const FaultRule fault = faults_.Take(kEndpointListAlbums);
  if (PlayFault(fault, req, res)) return;
  std::string account, message;
  int code = Authenticate(req, &account, &message);
  if (code == 0 && !req.has_param("user_name")) {
    code = kErrorMissingParameter;
    message = "Missing parameter user_name";
  }
  // Only the authenticated account's own albums are listed.
  if (code == 0 && req.get_param_value("user_name") != account) {
    code = kErrorOtherUser;
    message = "Albums of other users are not listed";
  }
  if (code != 0) AnswerError(res, code, message);
  else AnswerXml(res, AlbumListAnswer(store_->AlbumNames(account)));
  Delay(fault);
}

void LocalService::HandleFaultControl(const httplib::Request& req, httplib::Response& res) {
  auto refuse = [&res](const std::string& why) {
    res.status = 400;
    res.set_content(ErrorAnswer(kErrorMissingParameter, why), kXmlType);
  };
  const std::optional<FaultMode> mode = ParseFaultMode(req.get_param_value("mode"));
  // mode is required: a missing parameter reads as empty text, which matches no mode.
  if (!mode) return refuse("mode must be one of none close slow http500 truncated not-utf8");
  if (*mode == FaultMode::kNone) {
    // mode=none clears the armed faults and the run rule, whatever the other parameters say.
    faults_.Clear();
    res.set_content("ok\n", "text/plain");
    return;
  }
  FaultRule rule;
  rule.mode = *mode;
  if (req.has_param("endpoints")) {
    const auto endpoints = ParseEndpoints(req.get_param_value("endpoints"));
    if (!endpoints) return refuse("endpoints: signature upload create_album list_albums calls all");
    rule.endpoints = *endpoints;
  }
  // Without count a fault is armed for one request; the limits below keep count, delay_ms and code
  // within int.
  int64_t count = 1;
  if (req.has_param("count")) {
    const auto v = ParseInt(req.get_param_value("count"));
    if (!v || *v < 1 || *v > 1000000) return refuse("count must be a number from 1 to 1000000");
    count = *v;
  }
  if (req.has_param("delay_ms")) {
    const auto v = ParseInt(req.get_param_value("delay_ms"));
    if (!v || *v < 0 || *v > 3600000) return refuse("delay_ms must be a number of milliseconds");
    rule.delayMs = int(*v);
  }
  if (req.has_param("code")) {
    const auto v = ParseInt(req.get_param_value("code"));
    if (!v || *v < 1 || *v > 999999) return refuse("code must be a positive number");
    rule.code = int(*v);
  }
  // scope=run replaces the run rule and ignores count; any other scope, or none, arms the rule, so
  // mode=http500&count=2 gives an error answer to the next two calls it covers.
  if (req.get_param_value("scope") == "run") faults_.SetRunRule(rule);
  else faults_.Arm(rule, int(count));
  res.set_content("ok\n", "text/plain");
}

}  // namespace devservice
