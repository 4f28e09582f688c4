#include "offsite/s3_object_store.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <system_error>

#include "base/fs_path.h"
#include "offsite/hashes.h"
#include "offsite/http_transport.h"
#include "offsite/messages.h"
#include "offsite/sigv4.h"
#include "offsite/xml_reader.h"

namespace veltora {

namespace {

using offsite::HttpRequest;
using offsite::HttpResponse;
using offsite::NameValues;
namespace msg = offsite_msg;

constexpr std::uint64_t kMiB = 1024 * 1024;
constexpr std::uint64_t kMinPart = 16 * kMiB;
constexpr std::uint64_t kMaxPart = 64 * kMiB;
constexpr std::uint64_t kMaxParts = 10000;  // S3's limit

// The part size for a file: the smallest that stays within S3's part count,
// but not below 16 MiB (fewer requests) nor above 64 MiB (one part is read
// twice: once for its MD5, once to send it).
std::uint64_t PartSizeFor(std::uint64_t size) {
  const std::uint64_t needed = (size + kMaxParts - 1) / kMaxParts;
  return std::clamp(needed, kMinPart, kMaxPart);
}

std::string Unquote(std::string text) {
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
    text = text.substr(1, text.size() - 2);
  }
  return text;
}

// An HTTP date ("Fri, 11 Dec 2026 15:19:27 GMT") in the listing's ISO form;
// anything else is kept as it came.
std::string IsoFromHttpDate(const std::string& text) {
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  int day = 0, year = 0, hour = 0, minute = 0, second = 0;
  char month[4] = {};
  if (std::sscanf(text.c_str(), "%*3s, %d %3s %d %d:%d:%d", &day, month, &year, &hour, &minute,
                  &second) != 6) {
    return text;
  }
  for (int m = 0; m < 12; ++m) {
    if (std::strcmp(month, kMonths[m]) == 0) {
      char out[40];
      std::snprintf(out, sizeof out, "%04d-%02d-%02dT%02d:%02d:%02d.000Z", year, m + 1, day, hour,
                    minute, second);
      return out;
    }
  }
  return text;
}

// A region of a local file, read in order: hashed in one pass, sent in
// another, never held in memory as a whole.
class FileRegion {
 public:
  FileRegion(const std::string& path, std::uint64_t offset, std::uint64_t length)
      : path_(path), offset_(offset), length_(length) {
    Rewind();
  }
  void Rewind() {
    stream_.close();
    stream_.clear();
    stream_.open(PathFromUtf8(path_), std::ios::binary);
    stream_.seekg(static_cast<std::streamoff>(offset_));
    if (!stream_) Throw();
    left_ = length_;
  }
  std::size_t Read(char* buffer, std::size_t size) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(size, left_));
    if (want == 0) return 0;
    stream_.read(buffer, static_cast<std::streamsize>(want));
    const auto got = static_cast<std::size_t>(stream_.gcount());
    if (got != want) Throw();  // the file shrank under us: never send a short body
    left_ -= got;
    return got;
  }
  // The region's MD5, read once; the region is rewound for sending.
  std::string Md5() {
    offsite::Digest digest(offsite::DigestKind::kMd5);
    std::vector<char> buffer(1024 * 1024);
    while (std::size_t got = Read(buffer.data(), buffer.size())) digest.Update(buffer.data(), got);
    Rewind();
    return digest.Finish();
  }
  std::uint64_t length() const { return length_; }

 private:
  [[noreturn]] void Throw() const {
    throw StoreError(StoreFault::kOther, std::string(msg::kLocalRead) + path_);
  }
  std::string path_;
  std::uint64_t offset_;
  std::uint64_t length_;
  std::uint64_t left_ = 0;
  std::ifstream stream_;
};

struct Endpoint {
  std::string scheme;  // "http" or "https"
  std::string host;    // host[:port], the port only when not the scheme's own
  bool valid = false;
};

Endpoint ParseEndpoint(const std::string& text) {
  Endpoint out;
  const auto separator = text.find("://");
  if (separator == std::string::npos) return out;
  out.scheme = text.substr(0, separator);
  for (char& c : out.scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::string host = text.substr(separator + 3);
  while (!host.empty() && host.back() == '/') host.pop_back();
  if ((out.scheme != "http" && out.scheme != "https") || host.empty() ||
      host.find_first_of("/?#@ ") != std::string::npos) {
    return out;
  }
  // The Host header the client sends leaves the scheme's own port out; the
  // signed one must read the same.
  const std::string ownPort = out.scheme == "http" ? ":80" : ":443";
  if (host.size() > ownPort.size() && host.ends_with(ownPort)) {
    host.resize(host.size() - ownPort.size());
  }
  out.host = host;
  out.valid = true;
  return out;
}

// A retain-until date as far as the second ("2026-12-14T10:00:00"), so that
// the forms servers answer with ("...Z", "...000Z", "...000000Z") compare
// as text.
std::string RetainSeconds(const std::string& date) { return date.substr(0, 19); }

struct S3Call {
  std::string method = "GET";
  std::string key;  // empty: the bucket itself
  NameValues query;
  NameValues headers;
  std::string body;
  FileRegion* file = nullptr;  // the body from a file instead, not hashed
  std::function<bool(const char*, std::size_t)> sink;
  std::function<void(std::uint64_t, std::uint64_t)> progress;
};

class S3ObjectStore final : public ObjectStore {
 public:
  S3ObjectStore(const OffsiteSettings& settings, const StoreTimeouts& timeouts,
                std::shared_ptr<const Clock> clock, const S3StoreTuning& tuning)
      : settings_(settings),
        endpoint_(ParseEndpoint(settings.endpoint)),
        clock_(clock ? std::move(clock) : std::make_shared<SystemClock>()),
        http_(offsite::MakeHttpTransport(timeouts, settings.endpoint)),
        singlePutLimit_(tuning.singlePutLimit) {
    if (tuning.wrapTransport) http_ = tuning.wrapTransport(std::move(http_));
  }

  std::string UrlOf(const std::string& key) const override {
    return endpoint_.scheme + "://" + HostName() +
           (settings_.pathStyle ? "/" + settings_.bucket : std::string()) + "/" + key;
  }

  void CheckBucket(bool requireLock) override {
    S3Call call;
    call.query = {{"object-lock", ""}};
    const HttpResponse answer = Send(call);
    bool locked = false;
    if (answer.status == 200) {
      locked = offsite::XmlText(answer.body, "ObjectLockEnabled") == "Enabled";
    } else if (offsite::XmlText(answer.body, "Code") != "ObjectLockConfigurationNotFoundError") {
      Fail(answer);
    }
    if (requireLock && !locked) {
      throw StoreError(StoreFault::kNoLock,
                       std::string(msg::kNoLock) + settings_.bucket + msg::kNoLockEnd,
                       answer.status);
    }
  }

  StoredObject Upload(const std::string& localPath, const std::string& key, const ObjectLock& lock,
                      const TransferProgress& progress) override {
    std::error_code error;
    const std::uint64_t size = std::filesystem::file_size(PathFromUtf8(localPath), error);
    if (error) throw StoreError(StoreFault::kOther, std::string(msg::kLocalRead) + localPath);
    if (size <= singlePutLimit_) {
      FileRegion file(localPath, 0, size);
      S3Call call;
      call.method = "PUT";
      call.key = key;
      call.file = &file;
      call.headers = {{"Content-MD5", offsite::Base64(file.Md5())}};
      const std::string retainUntil = AddLock(call.headers, lock);
      if (progress)
        call.progress = [&](std::uint64_t done, std::uint64_t) { progress(done, size); };
      const HttpResponse answer = Send(call);
      if (answer.status != 200) Fail(answer);
      return EnsureLocked(
          Verify(key, size, Unquote(answer.Header("etag")), answer.Header("x-amz-version-id")),
          lock, retainUntil);
    }
    return UploadInParts(PartSource{nullptr, &localPath}, key, size, PartSizeFor(size), lock,
                         progress);
  }

  StoredObject PutSmall(const std::string& key, const std::string& data,
                        const ObjectLock& lock) override {
    S3Call call;
    call.method = "PUT";
    call.key = key;
    call.body = data;
    call.headers = {{"Content-MD5", offsite::Base64(offsite::Md5(data))}};
    const std::string retainUntil = AddLock(call.headers, lock);
    const HttpResponse answer = Send(call);
    if (answer.status != 200) Fail(answer);
    return EnsureLocked(
        Verify(key, data.size(), Unquote(answer.Header("etag")), answer.Header("x-amz-version-id")),
        lock, retainUntil);
  }

  StoredObject PutSmallInParts(const std::string& key, const std::string& data,
                               const ObjectLock& lock) override {
    // One part: the last part of an upload may be of any size.
    return UploadInParts(PartSource{&data, nullptr}, key, data.size(),
                         std::max<std::uint64_t>(data.size(), 1), lock, {});
  }

  std::vector<StoredObject> ListVersions(const std::string& prefix) override {
    std::vector<StoredObject> found;
    std::string keyMarker, versionMarker;
    while (true) {
      S3Call call;
      call.query = {{"versions", ""}, {"prefix", prefix}};
      if (!keyMarker.empty()) call.query.emplace_back("key-marker", keyMarker);
      if (!versionMarker.empty()) call.query.emplace_back("version-id-marker", versionMarker);
      const HttpResponse answer = Send(call);
      if (answer.status != 200) Fail(answer);
      for (const char* kind : {"Version", "DeleteMarker"}) {
        for (std::string_view entry : offsite::XmlElements(answer.body, kind)) {
          StoredObject object;
          object.key = offsite::XmlText(entry, "Key");
          object.versionId = offsite::XmlText(entry, "VersionId");
          object.isLatest = offsite::XmlText(entry, "IsLatest") == "true";
          object.lastModified = offsite::XmlText(entry, "LastModified");
          object.etag = Unquote(offsite::XmlText(entry, "ETag"));
          object.size = std::strtoull(offsite::XmlText(entry, "Size").c_str(), nullptr, 10);
          object.deleteMarker = std::strcmp(kind, "DeleteMarker") == 0;
          if (!object.key.empty()) found.push_back(std::move(object));
        }
      }
      if (offsite::XmlText(answer.body, "IsTruncated") != "true") break;
      const std::string nextKey = offsite::XmlText(answer.body, "NextKeyMarker");
      const std::string nextVersion = offsite::XmlText(answer.body, "NextVersionIdMarker");
      if (nextKey.empty() || (nextKey == keyMarker && nextVersion == versionMarker)) {
        throw StoreError(StoreFault::kOther, msg::kBadAnswer, answer.status);
      }
      keyMarker = nextKey;
      versionMarker = nextVersion;
    }
    // The listing does not carry the lock: a HEAD of each version does.
    for (StoredObject& object : found) {
      if (object.deleteMarker) continue;
      const HttpResponse head = Head(object.key, object.versionId);
      if (head.status == 200) {
        object.retainUntil = head.Header("x-amz-object-lock-retain-until-date");
      }
    }
    return found;
  }

  void DeleteVersion(const std::string& key, const std::string& versionId) override {
    S3Call call;
    call.method = "DELETE";
    call.key = key;
    if (!versionId.empty()) call.query = {{"versionId", versionId}};
    const HttpResponse answer = Send(call);
    if (answer.status != 204 && answer.status != 200) Fail(answer);
  }

  void Download(const std::string& key, const std::string& versionId, const std::string& localPath,
                const TransferProgress& progress) override {
    const std::filesystem::path target = PathFromUtf8(localPath);
    std::filesystem::path partial = target;
    partial += ".part";
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    if (!out) throw StoreError(StoreFault::kOther, std::string(msg::kLocalWrite) + localPath);
    S3Call call;
    call.key = key;
    if (!versionId.empty()) call.query = {{"versionId", versionId}};
    call.sink = [&](const char* data, std::size_t size) {
      out.write(data, static_cast<std::streamsize>(size));
      return static_cast<bool>(out);
    };
    if (progress) call.progress = progress;
    std::error_code ignored;
    try {
      const HttpResponse answer = Send(call);
      if (answer.status != 200) Fail(answer);
      out.close();
      if (!out) throw StoreError(StoreFault::kOther, std::string(msg::kLocalWrite) + localPath);
      std::filesystem::remove(target, ignored);
      std::error_code error;
      std::filesystem::rename(partial, target, error);
      if (error) throw StoreError(StoreFault::kOther, std::string(msg::kLocalWrite) + localPath);
    } catch (...) {
      out.close();
      std::filesystem::remove(partial, ignored);
      throw;
    }
  }

  int AbortStaleUploads(const std::string& prefix) override {
    int aborted = 0;
    std::string keyMarker, uploadMarker;
    while (true) {
      S3Call call;
      call.query = {{"uploads", ""}, {"prefix", prefix}};
      if (!keyMarker.empty()) call.query.emplace_back("key-marker", keyMarker);
      if (!uploadMarker.empty()) call.query.emplace_back("upload-id-marker", uploadMarker);
      const HttpResponse answer = Send(call);
      if (answer.status != 200) Fail(answer);
      for (std::string_view upload : offsite::XmlElements(answer.body, "Upload")) {
        Abort(offsite::XmlText(upload, "Key"), offsite::XmlText(upload, "UploadId"));
        ++aborted;
      }
      if (offsite::XmlText(answer.body, "IsTruncated") != "true") break;
      const std::string nextKey = offsite::XmlText(answer.body, "NextKeyMarker");
      const std::string nextUpload = offsite::XmlText(answer.body, "NextUploadIdMarker");
      if (nextKey.empty() || (nextKey == keyMarker && nextUpload == uploadMarker)) {
        throw StoreError(StoreFault::kOther, msg::kBadAnswer, answer.status);
      }
      keyMarker = nextKey;
      uploadMarker = nextUpload;
    }
    return aborted;
  }

 private:
  std::string HostName() const {
    return settings_.pathStyle ? endpoint_.host : settings_.bucket + "." + endpoint_.host;
  }

  std::string PathOf(const std::string& key) const {
    const std::string encodedKey = offsite::UriEncode(key, false);
    return settings_.pathStyle ? "/" + offsite::UriEncode(settings_.bucket, true) + "/" + encodedKey
                               : "/" + encodedKey;
  }

  // Asks for the lock at creation; answers the retain-until date asked for
  // (empty without a lock).
  std::string AddLock(NameValues& headers, const ObjectLock& lock) const {
    if (lock.days <= 0) return {};
    const std::string retainUntil = IsoUtc(clock_->Now() + std::chrono::hours(24) * lock.days);
    headers.emplace_back("x-amz-object-lock-mode", lock.mode);
    headers.emplace_back("x-amz-object-lock-retain-until-date", retainUntil);
    return retainUntil;
  }

  // COMPLIANCE is at least as strong as GOVERNANCE: a version already held
  // in it (a bucket's default retention) is locked whatever mode was asked.
  static bool HoldsLock(const std::string& mode, const std::string& until, const ObjectLock& lock,
                        const std::string& retainUntil) {
    return (mode == lock.mode || mode == kLockCompliance) && !until.empty() &&
           RetainSeconds(until) >= RetainSeconds(retainUntil);
  }

  // An upload under a lock counts only once its version is seen locked: a
  // server may take the lock headers and ignore them (some gateways do on a
  // multipart upload's initiation). The version is then given its
  // retention with a request of its own and read back; a version that stays
  // unlocked is removed where the server lets it, so that nothing unlocked
  // is left behind as if it were a protected copy.
  StoredObject EnsureLocked(StoredObject object, const ObjectLock& lock,
                            const std::string& retainUntil) {
    if (lock.days <= 0) return object;
    if (HoldsLock(lockModeSeen_, object.retainUntil, lock, retainUntil)) return object;
    std::string detail;
    const auto refused = [&](const HttpResponse& answer) {
      try {
        Fail(answer);
      } catch (const StoreError& error) {
        detail = msg::kServerWords + std::string(error.what());
      }
    };
    S3Call set;
    set.method = "PUT";
    set.key = object.key;
    set.query = {{"retention", ""}};
    if (!object.versionId.empty()) set.query.emplace_back("versionId", object.versionId);
    set.body = "<Retention xmlns=\"http://s3.amazonaws.com/doc/2006-03-01/\"><Mode>" + lock.mode +
               "</Mode><RetainUntilDate>" + retainUntil + "</RetainUntilDate></Retention>";
    set.headers = {{"Content-MD5", offsite::Base64(offsite::Md5(set.body))},
                   {"Content-Type", "application/xml"}};
    if (const HttpResponse answer = Send(set); answer.status != 200) {
      refused(answer);
    } else {
      S3Call get;
      get.key = object.key;
      get.query = set.query;
      const HttpResponse readBack = Send(get);
      if (readBack.status != 200) {
        refused(readBack);
      } else {
        const std::string mode = offsite::XmlText(readBack.body, "Mode");
        const std::string until = offsite::XmlText(readBack.body, "RetainUntilDate");
        if (HoldsLock(mode, until, lock, retainUntil)) {
          object.retainUntil = until;
          return object;
        }
      }
    }
    try {
      DeleteVersion(object.key, object.versionId);
    } catch (const StoreError&) {
    }
    throw StoreError(StoreFault::kNotLocked,
                     std::string(msg::kNotLocked) + object.key + msg::kNotLockedEnd + detail);
  }

  HttpResponse Send(const S3Call& call) {
    if (!endpoint_.valid) {
      throw StoreError(StoreFault::kUnreachable,
                       std::string(msg::kBadEndpoint) + settings_.endpoint);
    }
    const std::string amzDate = offsite::AmzDate(clock_->Now());
    offsite::SigningRequest signing;
    signing.method = call.method;
    signing.path = PathOf(call.key);
    signing.query = call.query;
    signing.payloadHash =
        call.file != nullptr ? offsite::kUnsignedPayload : offsite::Hex(offsite::Sha256(call.body));
    signing.headers = call.headers;
    signing.headers.emplace_back("host", HostName());
    signing.headers.emplace_back("x-amz-date", amzDate);
    signing.headers.emplace_back("x-amz-content-sha256", signing.payloadHash);

    HttpRequest request;
    request.method = call.method;
    const std::string query = offsite::CanonicalQuery(call.query);
    request.url = endpoint_.scheme + "://" + HostName() + signing.path +
                  (query.empty() ? std::string() : "?" + query);
    request.headers = call.headers;
    request.headers.emplace_back("x-amz-date", amzDate);
    request.headers.emplace_back("x-amz-content-sha256", signing.payloadHash);
    request.headers.emplace_back(
        "Authorization",
        offsite::Authorization(
            signing, {settings_.accessKey, settings_.secretKey, settings_.region}, amzDate));
    if (call.file != nullptr) {
      FileRegion* file = call.file;
      request.read = [file](char* buffer, std::size_t size) { return file->Read(buffer, size); };
      request.bodyLength = file->length();
    } else {
      request.body = call.body;
    }
    request.sink = call.sink;
    request.progress = call.progress;
    return http_->Send(request);
  }

  HttpResponse Head(const std::string& key, const std::string& versionId) {
    S3Call call;
    call.method = "HEAD";
    call.key = key;
    if (!versionId.empty()) call.query = {{"versionId", versionId}};
    return Send(call);
  }

  // The upload counts only when a HEAD of what the server stored agrees with
  // its answer on the ETag and with the local file on the size.
  StoredObject Verify(const std::string& key, std::uint64_t size, const std::string& etag,
                      const std::string& versionId) {
    const HttpResponse head = Head(key, versionId);
    if (head.status != 200) Fail(head);
    StoredObject object;
    object.key = key;
    object.versionId = head.Header("x-amz-version-id");
    if (object.versionId.empty()) object.versionId = versionId;
    object.size = std::strtoull(head.Header("content-length").c_str(), nullptr, 10);
    object.etag = Unquote(head.Header("etag"));
    object.lastModified = IsoFromHttpDate(head.Header("last-modified"));
    object.retainUntil = head.Header("x-amz-object-lock-retain-until-date");
    lockModeSeen_ = head.Header("x-amz-object-lock-mode");
    if (object.size != size || object.etag != etag || etag.empty()) {
      throw StoreError(StoreFault::kCorrupt, std::string(msg::kCorrupt) + key + msg::kCorruptEnd);
    }
    return object;
  }

  // A multipart upload's bytes: a local file, or (the settings test's
  // probe) a string in memory.
  struct PartSource {
    const std::string* memory = nullptr;
    const std::string* path = nullptr;
  };

  StoredObject UploadInParts(const PartSource& source, const std::string& key, std::uint64_t size,
                             std::uint64_t partSize, const ObjectLock& lock,
                             const TransferProgress& progress) {
    S3Call create;
    create.method = "POST";
    create.key = key;
    create.query = {{"uploads", ""}};
    const std::string retainUntil = AddLock(create.headers, lock);
    const HttpResponse created = Send(create);
    if (created.status != 200) Fail(created);
    const std::string uploadId = offsite::XmlText(created.body, "UploadId");
    if (uploadId.empty()) throw StoreError(StoreFault::kOther, msg::kBadAnswer, created.status);
    try {
      std::string manifest = "<CompleteMultipartUpload>";
      std::string partDigests;  // the parts' MD5s, raw, in order
      int number = 1;
      for (std::uint64_t offset = 0; offset < size || number == 1; offset += partSize, ++number) {
        const std::uint64_t length = std::min(partSize, size - offset);
        std::optional<FileRegion> part;
        S3Call put;
        put.method = "PUT";
        put.key = key;
        put.query = {{"partNumber", std::to_string(number)}, {"uploadId", uploadId}};
        std::string md5;
        if (source.memory != nullptr) {
          put.body = source.memory->substr(offset, length);
          md5 = offsite::Md5(put.body);
        } else {
          part.emplace(*source.path, offset, length);
          put.file = &*part;
          md5 = part->Md5();
        }
        partDigests += md5;
        put.headers = {{"Content-MD5", offsite::Base64(md5)}};
        if (progress) {
          put.progress = [&, offset](std::uint64_t done, std::uint64_t) {
            progress(offset + done, size);
          };
        }
        const HttpResponse answer = Send(put);
        if (answer.status != 200) Fail(answer);
        manifest += "<Part><PartNumber>" + std::to_string(number) + "</PartNumber><ETag>" +
                    answer.Header("etag") + "</ETag></Part>";
      }
      manifest += "</CompleteMultipartUpload>";
      S3Call complete;
      complete.method = "POST";
      complete.key = key;
      complete.query = {{"uploadId", uploadId}};
      complete.body = manifest;
      complete.headers = {{"Content-MD5", offsite::Base64(offsite::Md5(manifest))},
                          {"Content-Type", "application/xml"}};
      const HttpResponse done = Send(complete);
      // The completion can fail after a 200: the error is then in the body.
      if (done.status != 200 || !offsite::XmlElements(done.body, "Error").empty()) Fail(done);
      // Some gateways leave the answer's ETag empty; S3's rule for a
      // multipart ETag (the MD5 of the parts' MD5s, a dash, the part count)
      // then says what the HEAD must show.
      std::string etag = Unquote(offsite::XmlText(done.body, "ETag"));
      if (etag.empty()) {
        etag = offsite::Hex(offsite::Md5(partDigests)) + "-" + std::to_string(number - 1);
      }
      return EnsureLocked(Verify(key, size, etag, done.Header("x-amz-version-id")), lock,
                          retainUntil);
    } catch (const StoreError& error) {
      // Nothing half-uploaded may stay behind, unless the server is gone:
      // then the next run's AbortStaleUploads cleans it up.
      if (!error.EndpointDown()) AbortQuietly(key, uploadId);
      throw;
    }
  }

  void Abort(const std::string& key, const std::string& uploadId) {
    S3Call call;
    call.method = "DELETE";
    call.key = key;
    call.query = {{"uploadId", uploadId}};
    const HttpResponse answer = Send(call);
    if (answer.status != 204 && answer.status != 200 && answer.status != 404) Fail(answer);
  }

  void AbortQuietly(const std::string& key, const std::string& uploadId) {
    try {
      Abort(key, uploadId);
    } catch (const StoreError&) {
    }
  }

  [[noreturn]] void Fail(const HttpResponse& answer) const {
    std::string code = offsite::XmlText(answer.body, "Code");
    const std::string message = offsite::XmlText(answer.body, "Message");
    StoreFault fault = StoreFault::kOther;
    std::string reason = msg::kOther;
    if (code == "RequestTimeTooSkewed") {
      fault = StoreFault::kClockSkew;
      reason = msg::kClockSkew;
    } else if (code == "InvalidAccessKeyId" || code == "SignatureDoesNotMatch") {
      fault = StoreFault::kCredentials;
      reason = msg::kCredentials;
    } else if (code == "NoSuchBucket") {
      fault = StoreFault::kNoBucket;
      reason = std::string(msg::kNoBucket) + settings_.bucket + msg::kNoBucketEnd;
    } else if (code == "QuotaExceeded" || code == "EntityTooLarge" ||
               code == "InsufficientStorage" || answer.status == 507) {
      fault = StoreFault::kQuota;
      reason = msg::kQuota;
    } else if (code == "AccessDenied" || (code.empty() && answer.status == 403)) {
      fault = StoreFault::kRefused;
      reason = msg::kRefused;
    }
    reason += std::string(msg::kServerCode) + (code.empty() ? "-" : code) + msg::kServerStatus +
              std::to_string(answer.status) + msg::kServerEnd;
    if (!message.empty()) reason += msg::kServerWords + message;
    throw StoreError(fault, reason, answer.status, code);
  }

  OffsiteSettings settings_;
  Endpoint endpoint_;
  std::shared_ptr<const Clock> clock_;
  std::unique_ptr<offsite::HttpTransport> http_;
  std::uint64_t singlePutLimit_;
  std::string lockModeSeen_;  // the lock mode the last Verify's HEAD showed
};

}  // namespace

std::unique_ptr<ObjectStore> MakeS3ObjectStore(const OffsiteSettings& settings,
                                               const StoreTimeouts& timeouts,
                                               std::shared_ptr<const Clock> clock,
                                               const S3StoreTuning& tuning) {
  return std::make_unique<S3ObjectStore>(settings, timeouts, std::move(clock), tuning);
}

}  // namespace veltora
