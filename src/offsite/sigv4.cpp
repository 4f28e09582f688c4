#include "offsite/sigv4.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "offsite/hashes.h"

namespace veltora::offsite {

namespace {

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// A header value as signed: outer blanks dropped, inner runs of blanks one space.
std::string TrimValue(std::string_view value) {
  std::string out;
  bool blank = false;
  for (char c : value) {
    if (c == ' ' || c == '\t') {
      blank = !out.empty();
      continue;
    }
    if (blank) out += ' ';
    blank = false;
    out += c;
  }
  return out;
}

NameValues SortedHeaders(const NameValues& headers) {
  NameValues sorted;
  for (const auto& [name, value] : headers) sorted.emplace_back(Lower(name), TrimValue(value));
  std::sort(sorted.begin(), sorted.end());
  return sorted;
}

std::string SignedHeaderNames(const NameValues& sorted) {
  std::string names;
  for (const auto& header : sorted) {
    if (!names.empty()) names += ';';
    names += header.first;
  }
  return names;
}

}  // namespace

std::string UriEncode(std::string_view text, bool encodeSlash) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    // ASCII only: std::isalnum follows the locale, and under a Chinese one
    // it passes the bytes of a multi-byte character through unencoded.
    const bool alnum = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (alnum || c == '-' || c == '.' || c == '_' || c == '~' || (c == '/' && !encodeSlash)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kDigits[c >> 4];
      out += kDigits[c & 15];
    }
  }
  return out;
}

std::string CanonicalQuery(const NameValues& query) {
  NameValues encoded;
  for (const auto& [name, value] : query) {
    encoded.emplace_back(UriEncode(name, true), UriEncode(value, true));
  }
  std::sort(encoded.begin(), encoded.end());
  std::string out;
  for (const auto& [name, value] : encoded) {
    if (!out.empty()) out += '&';
    out += name + '=' + value;
  }
  return out;
}

std::string AmzDate(std::chrono::system_clock::time_point when) {
  using namespace std::chrono;
  const auto seconds = floor<std::chrono::seconds>(when);
  const auto day = floor<days>(seconds);
  const year_month_day date{day};
  const hh_mm_ss time{seconds - day};
  char text[32];
  std::snprintf(text, sizeof text, "%04d%02u%02uT%02d%02d%02dZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()));
  return text;
}

std::string CanonicalRequest(const SigningRequest& request) {
  const NameValues headers = SortedHeaders(request.headers);
  std::string out =
      request.method + '\n' + request.path + '\n' + CanonicalQuery(request.query) + '\n';
  for (const auto& [name, value] : headers) out += name + ':' + value + '\n';
  out += '\n' + SignedHeaderNames(headers) + '\n' + request.payloadHash;
  return out;
}

std::string StringToSign(const std::string& amzDate, const std::string& region,
                         const std::string& service, const std::string& canonicalRequest) {
  return "AWS4-HMAC-SHA256\n" + amzDate + '\n' + amzDate.substr(0, 8) + '/' + region + '/' +
         service + "/aws4_request\n" + Hex(Sha256(canonicalRequest));
}

std::string SigningKey(const std::string& secretKey, const std::string& date,
                       const std::string& region, const std::string& service) {
  const std::string dateKey = HmacSha256("AWS4" + secretKey, date);
  const std::string regionKey = HmacSha256(dateKey, region);
  const std::string serviceKey = HmacSha256(regionKey, service);
  return HmacSha256(serviceKey, "aws4_request");
}

std::string Authorization(const SigningRequest& request, const SigningKeys& keys,
                          const std::string& amzDate) {
  const std::string date = amzDate.substr(0, 8);
  const std::string toSign =
      StringToSign(amzDate, keys.region, keys.service, CanonicalRequest(request));
  const std::string signature =
      Hex(HmacSha256(SigningKey(keys.secretKey, date, keys.region, keys.service), toSign));
  return "AWS4-HMAC-SHA256 Credential=" + keys.accessKey + '/' + date + '/' + keys.region + '/' +
         keys.service +
         "/aws4_request,SignedHeaders=" + SignedHeaderNames(SortedHeaders(request.headers)) +
         ",Signature=" + signature;
}

}  // namespace veltora::offsite
