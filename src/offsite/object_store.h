// The off-site store as the job, the commands and the restore see it: an
// S3-compatible bucket reached with the off-site settings. One implementation
// speaks S3 (s3_object_store.h); tests inject doubles for faults. Every
// failure throws StoreError with its kind and a reason in plain words.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "offsite/offsite_settings.h"

namespace veltora {

enum class StoreFault {
  kUnreachable,  // no connection to the endpoint (refused, no route, name unknown)
  kTimeout,      // the endpoint stopped answering: connect or transfer stalled
  kTls,          // the TLS handshake or the server's certificate failed
  kClockSkew,    // the server refused the request's time (RequestTimeTooSkewed)
  kCredentials,  // unknown access key or wrong secret (InvalidAccessKeyId, SignatureDoesNotMatch)
  kNoBucket,     // NoSuchBucket
  kNoLock,       // the bucket has no Object Lock while lock days > 0
  kNotLocked,    // a version was stored but the server would not hold it under the lock
  kQuota,        // the store is full or the quota is reached
  kRefused,      // any other refusal (AccessDenied, a locked object's delete, ...)
  kCorrupt,      // the stored object's size or ETag does not match what was sent
  kOther,        // anything else: the server's code and message
};

class StoreError : public std::runtime_error {
 public:
  StoreError(StoreFault fault, const std::string& reason, int httpStatus = 0, std::string code = {})
      : std::runtime_error(reason),
        fault_(fault),
        httpStatus_(httpStatus),
        code_(std::move(code)) {}
  StoreFault fault() const { return fault_; }
  int httpStatus() const { return httpStatus_; }     // 0 when no answer came
  const std::string& code() const { return code_; }  // the S3 error code, if any
  // The endpoint did not answer at all (unreachable, stalled, TLS): a run
  // stops trying further objects after the first such failure.
  bool EndpointDown() const {
    return fault_ == StoreFault::kUnreachable || fault_ == StoreFault::kTimeout ||
           fault_ == StoreFault::kTls;
  }

 private:
  StoreFault fault_;
  int httpStatus_;
  std::string code_;
};

struct ObjectLock {
  int days = 0;  // 0: no lock
  std::string mode = kLockGovernance;
};

// One version of an object (a bucket without versioning: the object, with
// versionId empty or "null" as the server says).
struct StoredObject {
  std::string key;
  std::string versionId;
  std::uint64_t size = 0;
  std::string etag;          // without quotes
  std::string lastModified;  // ISO 8601 UTC, as the server gives it
  std::string retainUntil;   // ISO 8601 UTC; empty when the version is not locked
  bool isLatest = true;
  bool deleteMarker = false;
};

// "2026-12-11T15:19:27.000Z": the form S3 lists dates in and takes a
// retain-until date in. Dates in this form compare as text.
inline std::string IsoUtc(std::chrono::system_clock::time_point when) {
  using namespace std::chrono;
  const auto secs = floor<seconds>(when);
  const auto day = floor<days>(secs);
  const year_month_day date{day};
  const hh_mm_ss time{secs - day};
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.000Z",
                static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                static_cast<unsigned>(date.day()), static_cast<int>(time.hours().count()),
                static_cast<int>(time.minutes().count()), static_cast<int>(time.seconds().count()));
  return text;
}

// Bytes sent (or received) of the object's total.
using TransferProgress = std::function<void(std::uint64_t done, std::uint64_t total)>;

class ObjectStore {
 public:
  virtual ~ObjectStore() = default;
  // The address of a key, for rows and lines: endpoint/bucket/key (path style)
  // or scheme://bucket.host/key (virtual-hosted).
  virtual std::string UrlOf(const std::string& key) const = 0;
  // The bucket answers; with requireLock, it has Object Lock enabled.
  virtual void CheckBucket(bool requireLock) = 0;
  // Stores a local file under key: one request up to 64 MiB, multipart above
  // it with parts of 16-64 MiB, Content-MD5 on every request and part, the
  // lock's retain-until date (now + days) when days > 0. Counts only when the
  // server's answer and a HEAD agree on size and ETag and, with a lock, once
  // the version is read back locked in lock.mode (or COMPLIANCE) until at
  // least that date; otherwise throws kNotLocked. A multipart upload that
  // fails is aborted.
  virtual StoredObject Upload(const std::string& localPath, const std::string& key,
                              const ObjectLock& lock, const TransferProgress& progress = {}) = 0;
  // A small object from memory, with the same checks (the settings test's probe).
  virtual StoredObject PutSmall(const std::string& key, const std::string& data,
                                const ObjectLock& lock) = 0;
  // The same as a multipart upload of one part, so that the settings test
  // sees whether the server locks what goes up in parts. A store with no
  // parts of its own stores it as PutSmall does.
  virtual StoredObject PutSmallInParts(const std::string& key, const std::string& data,
                                       const ObjectLock& lock) {
    return PutSmall(key, data, lock);
  }
  // Every version under prefix, delete markers included.
  virtual std::vector<StoredObject> ListVersions(const std::string& prefix) = 0;
  // Deletes that version; versionId empty: the key's current object.
  virtual void DeleteVersion(const std::string& key, const std::string& versionId) = 0;
  // Fetches a version (empty: current) into localPath, replacing it.
  virtual void Download(const std::string& key, const std::string& versionId,
                        const std::string& localPath, const TransferProgress& progress = {}) = 0;
  // Aborts multipart uploads under prefix that an interrupted run left;
  // answers how many.
  virtual int AbortStaleUploads(const std::string& prefix) = 0;
};

// How long the store waits: to connect, and for a stalled transfer to move.
struct StoreTimeouts {
  std::chrono::seconds connect{20};
  std::chrono::seconds stall{60};
};

// Made by the composition root; the job and the commands get only this.
using ObjectStoreFactory =
    std::function<std::unique_ptr<ObjectStore>(const OffsiteSettings& settings)>;

}  // namespace veltora
