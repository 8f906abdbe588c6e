/*
 * Maps fault and endpoint names to their values by linear search in two constant tables, and keeps
 * the injector's state: a run rule and a queue of armed rules with their remaining uses, all
 * behind one mutex. Take looks at armed rules first, in the order they were armed, and falls back
 * to the run rule.
 */
#include "devservice/faultInjection.h"

#include <array>
#include <utility>

namespace devservice {
namespace {

constexpr std::array<std::pair<std::string_view, FaultMode>, 6> kModes{{
    {"none", FaultMode::kNone},
    {"close", FaultMode::kClose},
    {"slow", FaultMode::kSlow},
    {"http500", FaultMode::kHttp500},
    {"truncated", FaultMode::kTruncated},
    {"not-utf8", FaultMode::kNotUTF8},
}};

constexpr std::array<std::pair<std::string_view, uint32_t>, 6> kEndpoints{{
    {"signature", kEndpointSignature},
    {"upload", kEndpointUpload},
    {"create_album", kEndpointCreateAlbum},
    {"list_albums", kEndpointListAlbums},
    {"calls", kEndpointCalls},
    {"all", kEndpointAll},
}};

}  // namespace

std::optional<FaultMode> ParseFaultMode(std::string_view name) {
  for (const auto& [n, mode] : kModes)
    if (n == name) return mode;
  return std::nullopt;
}

std::string_view FaultModeName(FaultMode mode) {
  for (const auto& [n, m] : kModes)
    if (m == mode) return n;
  // Every enumerator is in the table, so this is reached only for a value outside the enum.
  return "none";
}

std::optional<uint32_t> ParseEndpoints(std::string_view names) {
  uint32_t set = 0;
  // Splits on commas and ORs each name's bits; one unknown or empty name, as in "upload,," or "",
  // rejects the whole list, while "upload,signature" gives 2 | 1 = 3.
  while (true) {
    const size_t comma = names.find(',');
    const std::string_view one = names.substr(0, comma);
    bool known = false;
    for (const auto& [n, bits] : kEndpoints) {
      if (n == one) {
        set |= bits;
        known = true;
      }
    }
    if (!known) return std::nullopt;
    if (comma == std::string_view::npos) break;
    names.remove_prefix(comma + 1);
  }
  return set;
}

void FaultInjector::SetRunRule(const FaultRule& rule) {
  std::lock_guard<std::mutex> lock(mutex_);
  runRule_ = rule;
}

void FaultInjector::Arm(const FaultRule& rule, int count) {
  // A rule with no uses or no effect is never stored, so armed_ holds only rules that can still
  // fire.
  if (count <= 0 || rule.mode == FaultMode::kNone) return;
  std::lock_guard<std::mutex> lock(mutex_);
  armed_.push_back({rule, count});
}

void FaultInjector::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  armed_.clear();
  runRule_ = FaultRule{};
}

FaultRule FaultInjector::Take(Endpoint endpoint) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto it = armed_.begin(); it != armed_.end(); ++it) {
    if (!(it->rule.endpoints & endpoint)) continue;
    FaultRule rule = it->rule;
    // The first armed rule that covers the endpoint wins; when its count reaches zero it is
    // erased, and returning at once keeps the erased iterator from being used.
    if (--it->remaining == 0) armed_.erase(it);
    return rule;
  }
  // A run rule is never used up; it applies to every matching request until Clear or a new
  // SetRunRule.
  if (runRule_.mode != FaultMode::kNone && (runRule_.endpoints & endpoint)) return runRule_;
  return FaultRule{};
}

}  // namespace devservice
