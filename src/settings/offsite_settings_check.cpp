#include "settings/offsite_settings_check.h"

#include <string_view>

#include "base/text.h"
#include "settings/messages.h"

namespace veltora {
namespace {

namespace msg = settings_messages;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLowerOrDigit(char c) { return IsDigit(c) || (c >= 'a' && c <= 'z'); }
bool IsAlnum(char c) { return IsLowerOrDigit(c) || (c >= 'A' && c <= 'Z'); }

bool StartsWithNoCase(std::string_view text, std::string_view head) {
  if (text.size() < head.size()) return false;
  for (std::size_t i = 0; i < head.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != head[i]) return false;
  }
  return true;
}

// "http(s)://host[:port]": the signer and the transports build every request
// from the host alone, so a path, a query or credentials in the URL would be
// silently dropped or, worse, signed wrongly.
bool IsEndpoint(std::string_view url) {
  std::string_view rest;
  if (StartsWithNoCase(url, "https://"))
    rest = url.substr(8);
  else if (StartsWithNoCase(url, "http://"))
    rest = url.substr(7);
  else
    return false;
  std::string_view host = rest;
  std::string_view port;
  if (!rest.empty() && rest.front() == '[') {  // an IPv6 address
    const std::size_t close = rest.find(']');
    if (close == std::string_view::npos || close == 1) return false;
    for (const char c : rest.substr(1, close - 1))
      if (!(IsAlnum(c) || c == ':' || c == '.')) return false;
    host = rest.substr(0, close + 1);
    rest.remove_prefix(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return false;
      port = rest.substr(1);
      if (port.empty()) return false;
    }
  } else {
    const std::size_t colon = rest.find(':');
    if (colon != std::string_view::npos) {
      host = rest.substr(0, colon);
      port = rest.substr(colon + 1);
      if (port.empty()) return false;
    }
    if (host.empty() || host.front() == '.' || host.front() == '-') return false;
    for (const char c : host)
      if (!(IsAlnum(c) || c == '-' || c == '.')) return false;
  }
  if (port.size() > 5) return false;
  long number = 0;
  for (const char c : port) {
    if (!IsDigit(c)) return false;
    number = number * 10 + (c - '0');
  }
  return port.empty() || (number >= 1 && number <= 65535);
}

// The bucket naming rules of S3: 3-63 characters of lower-case letters,
// digits, dots and hyphens, a letter or digit at both ends, no two dots in a
// row, not an IP address, not the reserved prefix and suffixes.
bool IsBucketName(std::string_view name) {
  if (name.size() < 3 || name.size() > 63) return false;
  if (!IsLowerOrDigit(name.front()) || !IsLowerOrDigit(name.back())) return false;
  bool allDigitsAndDots = true;
  int dots = 0;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    if (!(IsLowerOrDigit(c) || c == '.' || c == '-')) return false;
    if (c == '.' && i > 0 && name[i - 1] == '.') return false;
    if (c == '.') ++dots;
    if (!(IsDigit(c) || c == '.')) allDigitsAndDots = false;
  }
  if (allDigitsAndDots && dots == 3) return false;
  if (name.substr(0, 4) == "xn--") return false;
  for (const std::string_view suffix : {std::string_view("-s3alias"), std::string_view("--ol-s3")})
    if (name.size() >= suffix.size() && name.substr(name.size() - suffix.size()) == suffix)
      return false;
  return true;
}

// Regions are short names such as "us-east-1", "cn-north-1" or a Ceph zone
// group's "default"; they go into the signature's scope, where a slash or a
// space would break it.
bool IsRegion(std::string_view region) {
  if (region.empty() || region.size() > 64) return false;
  for (const char c : region)
    if (!(IsAlnum(c) || c == '-' || c == '_')) return false;
  return true;
}

bool HasDotDotSegment(std::string_view prefix) {
  std::size_t start = 0;
  while (start <= prefix.size()) {
    std::size_t end = prefix.find('/', start);
    if (end == std::string_view::npos) end = prefix.size();
    if (prefix.substr(start, end - start) == "..") return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

std::string OffsiteSettingsProblem(const OffsiteSettings& s) {
  if (s.enabled && s.endpoint.empty()) return msg::kOffsiteEndpointMissing;
  if (!s.endpoint.empty() && !IsEndpoint(s.endpoint)) return msg::kOffsiteEndpointForm;
  if (!IsRegion(s.region)) return msg::kOffsiteRegionForm;
  if (s.enabled && s.bucket.empty()) return msg::kOffsiteBucketMissing;
  if (!s.bucket.empty() && !IsBucketName(s.bucket)) return msg::kOffsiteBucketForm;
  if (!s.prefix.empty() && s.prefix.front() == '/') return msg::kOffsitePrefixLeadingSlash;
  if (HasDotDotSegment(s.prefix)) return msg::kOffsitePrefixDotDot;
  if (HasControlCharacter(s.prefix)) return msg::kOffsitePrefixControl;
  if (s.prefix.size() + kLongestKeyAfterPrefix > kMaxObjectKeyBytes)
    return msg::kOffsitePrefixTooLong;
  if (s.enabled && s.accessKey.empty()) return msg::kOffsiteAccessKeyMissing;
  if (s.enabled && s.secretKey.empty()) return msg::kOffsiteSecretKeyMissing;
  // The keys travel in request headers: a line break there would end the header.
  if (HasControlCharacter(s.accessKey) || HasControlCharacter(s.secretKey))
    return msg::kOffsiteKeyControl;
  if (s.lockDays < 0 || s.lockDays > kMaxOffsiteLockDays) return msg::kOffsiteLockDaysRange;
  if (s.lockMode != kLockGovernance && s.lockMode != kLockCompliance)
    return msg::kOffsiteLockModeValue;
  if (s.keep < -1) return msg::kOffsiteKeepRange;
  return std::string();
}

}  // namespace veltora
