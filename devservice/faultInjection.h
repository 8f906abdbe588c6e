// faultInjection: the faults the local service can play on purpose, so that tests can see how the
// client copes with a broken service. A fault is chosen for a whole run (a rule that applies to every
// matching request) or armed for the next few matching requests (through the control endpoint or in
// process); armed faults go first. Thread-safe.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace devservice {

// What the service does instead of answering normally.
enum class FaultMode {
  kNone,       // answer normally
  kClose,      // close the connection without sending anything
  kSlow,       // answer normally, but only after a delay
  kHttp500,    // HTTP 500 with an error element holding the fault's code
  kTruncated,  // an answer that ends inside the digits of its error code
  kNotUTF8,    // an answer holding bytes that are not UTF-8
};

// The service's endpoints, as a bit set.
enum Endpoint : uint32_t {
  kEndpointSignature = 1u << 0,
  kEndpointUpload = 1u << 1,
  kEndpointCreateAlbum = 1u << 2,
  kEndpointListAlbums = 1u << 3,
  kEndpointCalls = kEndpointUpload | kEndpointCreateAlbum | kEndpointListAlbums,
  kEndpointAll = kEndpointSignature | kEndpointCalls,
};

struct FaultRule {
  FaultMode mode = FaultMode::kNone;
  uint32_t endpoints = kEndpointCalls;  // which requests it applies to
  int delayMs = 3000;                   // kSlow: how long to wait before answering
  int code = 500;                       // kHttp500, kTruncated: the error number in the answer
};

// Names used on the command line and by the control endpoint.
std::optional<FaultMode> ParseFaultMode(std::string_view name);   // none close slow http500 truncated not-utf8
std::string_view FaultModeName(FaultMode mode);
// signature upload create_album list_albums calls all, or several joined with ",".
std::optional<uint32_t> ParseEndpoints(std::string_view names);

class FaultInjector {
 public:
  // The rule for every request of the run (kNone: none).
  void SetRunRule(const FaultRule& rule);
  // Arms `rule` for the next `count` requests it applies to.
  void Arm(const FaultRule& rule, int count);
  // Drops armed faults and the run rule.
  void Clear();
  // The fault for a request to `endpoint` (consuming one armed use), or a rule with kNone.
  FaultRule Take(Endpoint endpoint);

 private:
  struct Armed {
    FaultRule rule;
    int remaining;
  };
  std::mutex mutex_;
  FaultRule runRule_;
  std::deque<Armed> armed_;
};

}  // namespace devservice
