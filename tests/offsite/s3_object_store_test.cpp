// The S3 store against a real gateway on loopback (support/s3_server.h),
// in buckets each test makes for itself.
#include "offsite/s3_object_store.h"

#include <gtest/gtest.h>

#include <chrono>
#include <random>

#include "offsite/hashes.h"
#include "offsite/http_transport.h"
#include "offsite/sigv4.h"
#include "offsite/silent_listener.h"
#include "offsite/xml_reader.h"
#include "support/s3_server.h"
#include "support/temp_dir.h"

namespace veltora {
namespace {

using testing::TempDir;

class ShiftedClock final : public Clock {
 public:
  explicit ShiftedClock(std::chrono::seconds shift) : shift_(shift) {}
  std::chrono::system_clock::time_point Now() const override {
    return std::chrono::system_clock::now() + shift_;
  }

 private:
  std::chrono::seconds shift_;
};

std::string UniqueName(const std::string& stem) {
  static std::mt19937_64 random{std::random_device{}()};
  return stem + "-" + std::to_string(random() % 1000000000);
}

class S3Store : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string whyNot;
    server_ = testing::TestS3Server(whyNot);
    if (server_ == nullptr) VELTORA_SKIP_OR_FAIL(whyNot);
  }

  OffsiteSettings Settings(const std::string& bucket) const {
    OffsiteSettings settings;
    settings.enabled = true;
    settings.endpoint = server_->endpoint;
    settings.region = server_->region;
    settings.accessKey = server_->accessKey;
    settings.secretKey = server_->secretKey;
    settings.bucket = bucket;
    settings.prefix = "pc1/";
    return settings;
  }

  // What the store does not do: make buckets, switch versioning on, start
  // an upload and leave it. Signed here with the same signer.
  offsite::HttpResponse Raw(const std::string& method, const std::string& path,
                            const offsite::NameValues& query,
                            const offsite::NameValues& headers = {}, const std::string& body = {}) {
    const std::string host = server_->endpoint.substr(server_->endpoint.find("://") + 3);
    const std::string date = offsite::AmzDate(std::chrono::system_clock::now());
    offsite::SigningRequest signing{method, path, query, headers,
                                    offsite::Hex(offsite::Sha256(body))};
    signing.headers.emplace_back("host", host);
    signing.headers.emplace_back("x-amz-date", date);
    signing.headers.emplace_back("x-amz-content-sha256", signing.payloadHash);
    offsite::HttpRequest request;
    request.method = method;
    const std::string encodedQuery = offsite::CanonicalQuery(query);
    request.url = server_->endpoint + path + (encodedQuery.empty() ? "" : "?" + encodedQuery);
    request.headers = headers;
    request.headers.emplace_back("x-amz-date", date);
    request.headers.emplace_back("x-amz-content-sha256", signing.payloadHash);
    request.headers.emplace_back(
        "Authorization",
        offsite::Authorization(signing, {server_->accessKey, server_->secretKey, server_->region},
                               date));
    request.body = body;
    return offsite::MakeHttpTransport({}, server_->endpoint)->Send(request);
  }

  enum class Kind { kPlain, kVersioned, kLocked };
  std::string MakeBucket(Kind kind) {
    const std::string bucket = UniqueName("vt");
    offsite::NameValues headers;
    if (kind == Kind::kLocked) headers.emplace_back("x-amz-bucket-object-lock-enabled", "true");
    EXPECT_EQ(Raw("PUT", "/" + bucket, {}, headers).status, 200);
    if (kind == Kind::kVersioned) {
      const std::string body =
          "<VersioningConfiguration><Status>Enabled</Status></VersioningConfiguration>";
      EXPECT_EQ(Raw("PUT", "/" + bucket, {{"versioning", ""}},
                    {{"Content-MD5", offsite::Base64(offsite::Md5(body))}}, body)
                    .status,
                200);
    }
    return bucket;
  }

  const testing::S3Server* server_ = nullptr;
};

TEST_F(S3Store, UploadsComeBackByteIdenticalWhetherOneRequestOrParts) {
  const std::string bucket = MakeBucket(Kind::kPlain);
  auto store = MakeS3ObjectStore(Settings(bucket));
  store->CheckBucket(false);
  TempDir dir;
  struct Case {
    const char* name;
    std::size_t size;
  };
  // 80 MiB: above the one-request limit, so parts of 16 MiB and a short last one.
  for (const Case& c :
       {Case{"账套 A+B 2026.bak", 3 * 1024 * 1024 + 7}, Case{"large.bak", 80 * 1024 * 1024 + 5}}) {
    SCOPED_TRACE(c.name);
    const std::string content = testing::Incompressible(c.size, 7);
    testing::WriteFile(dir / "in", content);
    std::uint64_t lastDone = 0, lastTotal = 0;
    const StoredObject stored = store->Upload(dir / "in", std::string("pc1/") + c.name, {},
                                              [&](std::uint64_t done, std::uint64_t total) {
                                                EXPECT_GE(done, lastDone);
                                                lastDone = done;
                                                lastTotal = total;
                                              });
    EXPECT_EQ(stored.size, c.size);
    EXPECT_EQ(lastDone, c.size);
    EXPECT_EQ(lastTotal, c.size);
    EXPECT_FALSE(stored.etag.empty());
    EXPECT_EQ(stored.etag.find('"'), std::string::npos);
    store->Download(stored.key, "", dir / "out", {});
    EXPECT_TRUE(testing::ReadFile(dir / "out") == content);
  }
  const StoredObject probe = store->PutSmall("pc1/probe", "abc", {});
  EXPECT_EQ(probe.etag, "900150983cd24fb0d6963f7d28e17f72");  // single PUT: the MD5
  EXPECT_EQ(store->UrlOf("pc1/x.bak"), server_->endpoint + "/" + bucket + "/pc1/x.bak");
}

TEST_F(S3Store, LockedObjectCarriesItsRetentionAndItsVersionCannotBeDeleted) {
  const std::string bucket = MakeBucket(Kind::kLocked);
  auto store = MakeS3ObjectStore(Settings(bucket));
  store->CheckBucket(true);
  TempDir dir;
  testing::WriteFile(dir / "in", "ledger");
  const StoredObject stored = store->Upload(dir / "in", "pc1/a.bak", {1, kLockGovernance});
  ASSERT_FALSE(stored.versionId.empty());
  // A day from now, to the minute.
  const std::string tomorrow = [] {
    const auto t = std::chrono::system_clock::now() + std::chrono::hours(24);
    return offsite::AmzDate(t);  // 20261212T153000Z
  }();
  EXPECT_EQ(stored.retainUntil.substr(0, 10),
            tomorrow.substr(0, 4) + "-" + tomorrow.substr(4, 2) + "-" + tomorrow.substr(6, 2));
  const offsite::HttpResponse head =
      Raw("HEAD", "/" + bucket + "/pc1/a.bak", {{"versionId", stored.versionId}});
  EXPECT_EQ(head.Header("x-amz-object-lock-mode"), "GOVERNANCE");
  EXPECT_EQ(head.Header("x-amz-object-lock-retain-until-date"), stored.retainUntil);

  try {
    store->DeleteVersion("pc1/a.bak", stored.versionId);
    FAIL() << "a locked version was deleted";
  } catch (const StoreError& error) {
    EXPECT_EQ(error.fault(), StoreFault::kRefused) << error.what();
    EXPECT_EQ(error.code(), "AccessDenied");
  }
  const auto versions = store->ListVersions("pc1/");
  ASSERT_EQ(versions.size(), 1u);
  EXPECT_EQ(versions[0].retainUntil, stored.retainUntil);
}

TEST_F(S3Store, ListsEveryVersionUnderThePrefixAndDeletesOne) {
  const std::string bucket = MakeBucket(Kind::kVersioned);
  auto store = MakeS3ObjectStore(Settings(bucket));
  const StoredObject first = store->PutSmall("pc1/a.bak", "one", {});
  const StoredObject second = store->PutSmall("pc1/a.bak", "two", {});
  store->PutSmall("pc2/a.bak", "other machine", {});
  store->DeleteVersion("pc1/a.bak", "");  // leaves a delete marker
  ASSERT_NE(first.versionId, second.versionId);

  auto versions = store->ListVersions("pc1/");
  ASSERT_EQ(versions.size(), 3u);
  int markers = 0;
  for (const StoredObject& v : versions) {
    EXPECT_EQ(v.key, "pc1/a.bak");
    markers += v.deleteMarker;
    if (v.versionId == first.versionId) {
      EXPECT_EQ(v.size, 3u);
    }
  }
  EXPECT_EQ(markers, 1);

  store->DeleteVersion("pc1/a.bak", first.versionId);
  versions = store->ListVersions("pc1/");
  ASSERT_EQ(versions.size(), 2u);
  for (const StoredObject& v : versions) EXPECT_NE(v.versionId, first.versionId);
}

TEST_F(S3Store, AbortsTheUploadsLeftUnderThePrefixOnly) {
  const std::string bucket = MakeBucket(Kind::kPlain);
  for (const char* key : {"/pc1/a.bak", "/pc1/b.bak", "/pc2/a.bak"}) {
    ASSERT_EQ(Raw("POST", "/" + bucket + key, {{"uploads", ""}}).status, 200);
  }
  auto store = MakeS3ObjectStore(Settings(bucket));
  EXPECT_EQ(store->AbortStaleUploads("pc1/"), 2);
  EXPECT_EQ(store->AbortStaleUploads("pc1/"), 0);
  const auto left = Raw("GET", "/" + bucket, {{"uploads", ""}});
  const auto uploads = offsite::XmlElements(left.body, "Upload");
  ASSERT_EQ(uploads.size(), 1u);
  EXPECT_EQ(offsite::XmlText(uploads[0], "Key"), "pc2/a.bak");
}

TEST_F(S3Store, NamesEachFaultWithoutTheSecret) {
  const std::string plain = MakeBucket(Kind::kPlain);
  testing::SilentListener frozen;
  const std::string frozenEndpoint = "http://127.0.0.1:" + std::to_string(frozen.port());
  const StoreTimeouts shortWaits{std::chrono::seconds(2), std::chrono::seconds(2)};
  struct Case {
    const char* name;
    std::function<void(OffsiteSettings&)> change;
    std::shared_ptr<const Clock> clock;
    bool requireLock;
    StoreFault fault;
  };
  const Case cases[] = {
      {"wrong secret", [](OffsiteSettings& s) { s.secretKey += "x"; }, nullptr, false,
       StoreFault::kCredentials},
      {"unknown access key", [](OffsiteSettings& s) { s.accessKey = "NOSUCHKEY0000000000"; },
       nullptr, false, StoreFault::kCredentials},
      {"missing bucket", [](OffsiteSettings& s) { s.bucket = UniqueName("none"); }, nullptr, false,
       StoreFault::kNoBucket},
      {"no lock while one is required", [](OffsiteSettings&) {}, nullptr, true,
       StoreFault::kNoLock},
      {"clock an hour ahead", [](OffsiteSettings&) {},
       std::make_shared<ShiftedClock>(std::chrono::hours(1)), false, StoreFault::kClockSkew},
      {"nobody listens",
       [](OffsiteSettings& s) {
         s.endpoint = "http://127.0.0.1:" + std::to_string(testing::FreeLoopbackPort());
       },
       nullptr, false, StoreFault::kUnreachable},
      {"server never answers", [&](OffsiteSettings& s) { s.endpoint = frozenEndpoint; }, nullptr,
       false, StoreFault::kTimeout},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OffsiteSettings settings = Settings(plain);
    c.change(settings);
    auto store = MakeS3ObjectStore(settings, shortWaits, c.clock);
    const auto start = std::chrono::steady_clock::now();
    try {
      store->CheckBucket(c.requireLock);
      ADD_FAILURE() << "no fault";
    } catch (const StoreError& error) {
      EXPECT_EQ(error.fault(), c.fault) << error.what();
      EXPECT_EQ(std::string(error.what()).find(settings.secretKey), std::string::npos);
      EXPECT_FALSE(std::string(error.what()).empty());
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
  }
}

// Stands for a server that takes the lock headers and keeps no lock: HEADs
// show no lock; with refuseRetention the retention requests fail too.
class LockHidingTransport final : public offsite::HttpTransport {
 public:
  LockHidingTransport(std::unique_ptr<offsite::HttpTransport> inner, bool refuseRetention)
      : inner_(std::move(inner)), refuseRetention_(refuseRetention) {}
  offsite::HttpResponse Send(const offsite::HttpRequest& request) override {
    const bool retention = request.url.find("retention=") != std::string::npos;
    if (retention && request.method == "PUT") ++retentionPuts;
    if (retention && refuseRetention_) {
      offsite::HttpResponse refused;
      refused.status = request.method == "PUT" ? 501 : 404;
      refused.body = request.method == "PUT"
                         ? "<Error><Code>NotImplemented</Code></Error>"
                         : "<Error><Code>NoSuchObjectLockConfiguration</Code></Error>";
      return refused;
    }
    offsite::HttpResponse answer = inner_->Send(request);
    if (request.method == "HEAD") {
      answer.headers.erase("x-amz-object-lock-mode");
      answer.headers.erase("x-amz-object-lock-retain-until-date");
    }
    return answer;
  }
  inline static int retentionPuts = 0;

 private:
  std::unique_ptr<offsite::HttpTransport> inner_;
  bool refuseRetention_;
};

// Above a lowered one-request limit the archive goes up in parts; every kind
// of upload counts only once its version is read back locked, and a DELETE
// of that version is refused.
TEST_F(S3Store, EveryKindOfUploadIsReadBackLockedAndItsVersionCannotBeDeleted) {
  const std::string bucket = MakeBucket(Kind::kLocked);
  S3StoreTuning tuning;
  tuning.singlePutLimit = 1024 * 1024;
  auto store = MakeS3ObjectStore(Settings(bucket), {}, nullptr, tuning);
  store->CheckBucket(true);
  TempDir dir;
  testing::WriteFile(dir / "small", testing::Incompressible(512 * 1024, 1));
  testing::WriteFile(dir / "large", testing::Incompressible(3 * 1024 * 1024 + 1, 2));
  const ObjectLock lock{1, kLockGovernance};
  struct Case {
    const char* name;
    std::function<StoredObject()> upload;
  };
  const Case cases[] = {
      {"one request", [&] { return store->Upload(dir / "small", "pc1/a.7z", lock); }},
      {"parts", [&] { return store->Upload(dir / "large", "pc1/b.7z", lock); }},
      {"small", [&] { return store->PutSmall("pc1/c.json", "{}", lock); }},
      {"small in parts", [&] { return store->PutSmallInParts("pc1/d.txt", "probe", lock); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const StoredObject stored = c.upload();
    EXPECT_GE(stored.retainUntil.substr(0, 19),
              IsoUtc(std::chrono::system_clock::now() + std::chrono::hours(23)).substr(0, 19));
    const offsite::HttpResponse retention =
        Raw("GET", "/" + bucket + "/" + stored.key,
            {{"retention", ""}, {"versionId", stored.versionId}});
    EXPECT_EQ(retention.status, 200) << retention.body;
    EXPECT_EQ(offsite::XmlText(retention.body, "Mode"), "GOVERNANCE");
    try {
      store->DeleteVersion(stored.key, stored.versionId);
      ADD_FAILURE() << "a locked version was deleted";
    } catch (const StoreError& error) {
      EXPECT_EQ(error.fault(), StoreFault::kRefused) << error.what();
    }
  }
}

// A server that shows no lock after the upload: the store sets the
// retention on the version and reads it back; one that will not take it
// fails the upload as not locked, whichever kind of upload it was.
TEST_F(S3Store, AVersionShownUnlockedIsLockedAfterwardsOrTheUploadFails) {
  const std::string bucket = MakeBucket(Kind::kLocked);
  TempDir dir;
  testing::WriteFile(dir / "small", "ledger");
  testing::WriteFile(dir / "large", testing::Incompressible(2 * 1024 * 1024, 3));
  for (const bool refuse : {false, true}) {
    for (const char* file : {"small", "large"}) {
      SCOPED_TRACE(std::string(file) + (refuse ? ", retention refused" : ""));
      S3StoreTuning tuning;
      tuning.singlePutLimit = 1024 * 1024;
      tuning.wrapTransport = [refuse](std::unique_ptr<offsite::HttpTransport> inner) {
        return std::make_unique<LockHidingTransport>(std::move(inner), refuse);
      };
      auto store = MakeS3ObjectStore(Settings(bucket), {}, nullptr, tuning);
      LockHidingTransport::retentionPuts = 0;
      const std::string key = std::string("pc1/") + file + (refuse ? "-refused" : "") + ".7z";
      try {
        const StoredObject stored = store->Upload(dir / file, key, {1, kLockGovernance});
        EXPECT_FALSE(refuse) << "counted without a lock";
        EXPECT_FALSE(stored.retainUntil.empty());
      } catch (const StoreError& error) {
        EXPECT_TRUE(refuse) << error.what();
        EXPECT_EQ(error.fault(), StoreFault::kNotLocked) << error.what();
        EXPECT_NE(std::string(error.what()).find(key), std::string::npos);
        EXPECT_NE(std::string(error.what()).find("NotImplemented"), std::string::npos);
      }
      EXPECT_EQ(LockHidingTransport::retentionPuts, 1);
    }
  }
}

}  // namespace
}  // namespace veltora
