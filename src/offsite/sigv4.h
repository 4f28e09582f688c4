// AWS Signature Version 4 for S3 requests, in the Authorization header.
// Portable: the digests come from hashes.h. The signer sees the request as
// the sender will put it on the wire: the same encoded path, the same sorted
// query, the same header values; a difference in any of them is answered
// with SignatureDoesNotMatch, so the sender builds its URL from what this
// file gives.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace veltora::offsite {

using NameValues = std::vector<std::pair<std::string, std::string>>;

// The payload hash of a body that is not hashed (a file's body: Content-MD5,
// itself signed, lets the server check it instead).
inline constexpr char kUnsignedPayload[] = "UNSIGNED-PAYLOAD";

// S3's URI encoding: every byte but A-Z a-z 0-9 - . _ ~ as %XY (upper-case
// hex); '/' kept unless encodeSlash. A key's path keeps its slashes, a query
// value does not.
std::string UriEncode(std::string_view text, bool encodeSlash);

// The query as signed and sent: names and values encoded, sorted by name,
// a value-less sub-resource as "name=".
std::string CanonicalQuery(const NameValues& query);

// "20130524T000000Z".
std::string AmzDate(std::chrono::system_clock::time_point when);

struct SigningRequest {
  std::string method;
  std::string path;  // already encoded, e.g. "/bucket/dir/a%20b"
  NameValues query;  // not encoded
  // Every header to sign, host, x-amz-date and x-amz-content-sha256 among
  // them; names in any case, values as sent.
  NameValues headers;
  std::string payloadHash;  // hex SHA-256 of the body, or kUnsignedPayload
};

struct SigningKeys {
  std::string accessKey;
  std::string secretKey;
  std::string region;
  std::string service = "s3";
};

// The steps, exposed for the tests of the worked examples.
std::string CanonicalRequest(const SigningRequest& request);
std::string StringToSign(const std::string& amzDate, const std::string& region,
                         const std::string& service, const std::string& canonicalRequest);
std::string SigningKey(const std::string& secretKey, const std::string& date,
                       const std::string& region, const std::string& service);

// The Authorization header's value; amzDate must be the x-amz-date header's.
std::string Authorization(const SigningRequest& request, const SigningKeys& keys,
                          const std::string& amzDate);

}  // namespace veltora::offsite
