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

}  // namespace
}  // namespace veltora
