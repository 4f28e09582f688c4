// The tests' S3 server itself: that the run's fixture started it, that
// buckets with Object Lock are made as S3 says, and that the gateway can be
// stalled and killed, which the off-site fault tests rely on.
#include "support/s3_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <string>

#include "support/temp_dir.h"

#ifndef _WIN32
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace veltora::testing {
namespace {

#ifdef _WIN32

// Under Wine the server is reached only through the file the fixture wrote.
TEST(S3TestServerWin, IsNamedToTheWindowsTests) {
  std::string why;
  const S3Server* server = TestS3Server(why);
  if (server == nullptr) VELTORA_SKIP_OR_FAIL(why);
  EXPECT_EQ(server->endpoint.rfind("http://127.0.0.1:", 0), 0u) << server->endpoint;
  EXPECT_FALSE(server->accessKey.empty());
  EXPECT_FALSE(server->secretKey.empty());
}

#else

std::string UniqueBucket(const char* stem) {
  return std::string(stem) + "-" + std::to_string(::getpid()) + "-" +
         std::to_string(std::chrono::steady_clock::now().time_since_epoch().count() % 1000000);
}

TEST(S3TestServer, MakesBucketsWithAndWithoutObjectLock) {
  std::string why;
  const S3Server* server = TestS3Server(why);
  if (server == nullptr) VELTORA_SKIP_OR_FAIL(why);

  const std::string locked = UniqueBucket("smoke-lock");
  const std::string plain = UniqueBucket("smoke-plain");
  ASSERT_TRUE(CreateTestBucket(locked, true, why)) << why;
  ASSERT_TRUE(CreateTestBucket(plain, false, why)) << why;

  std::string body;
  EXPECT_EQ(S3Request(*server, "GET", "/", {}, body), 200) << body;
  EXPECT_NE(body.find("<Name>" + locked + "</Name>"), std::string::npos) << body;
  EXPECT_NE(body.find("<Name>" + plain + "</Name>"), std::string::npos) << body;

  EXPECT_EQ(S3Request(*server, "GET", "/" + locked + "?object-lock=", {}, body), 200) << body;
  EXPECT_NE(body.find("<ObjectLockEnabled>Enabled</ObjectLockEnabled>"), std::string::npos)
      << body;
  // Object Lock brings versioning with it.
  EXPECT_EQ(S3Request(*server, "GET", "/" + locked + "?versioning=", {}, body), 200) << body;
  EXPECT_NE(body.find("<Status>Enabled</Status>"), std::string::npos) << body;

  EXPECT_EQ(S3Request(*server, "GET", "/" + plain + "?object-lock=", {}, body), 404) << body;
}

// A locked version refuses its delete: what the off-site copies rely on.
TEST(S3TestServer, RefusesToDeleteALockedVersion) {
  std::string why;
  const S3Server* server = TestS3Server(why);
  if (server == nullptr) VELTORA_SKIP_OR_FAIL(why);
  const std::string bucket = UniqueBucket("smoke-retain");
  ASSERT_TRUE(CreateTestBucket(bucket, true, why)) << why;

  TempDir dir;
  const std::string file = dir / "probe.bin";
  WriteFile(file, "a locked probe");
  const auto until = std::chrono::system_clock::now() + std::chrono::hours(24);
  const std::time_t t = std::chrono::system_clock::to_time_t(until);
  char date[32];
  std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%SZ", std::gmtime(&t));
  std::string body;
  ASSERT_EQ(S3Request(*server, "PUT", "/" + bucket + "/m/probe.bin",
                      {"x-amz-object-lock-mode: GOVERNANCE",
                       std::string("x-amz-object-lock-retain-until-date: ") + date},
                      body, file),
            200)
      << body;
  ASSERT_EQ(S3Request(*server, "GET", "/" + bucket + "?prefix=m%2F&versions=", {}, body), 200);
  const auto at = body.find("<VersionId>");
  ASSERT_NE(at, std::string::npos) << body;
  const std::string version =
      body.substr(at + 11, body.find("</VersionId>", at) - at - 11);
  EXPECT_EQ(S3Request(*server, "DELETE", "/" + bucket + "/m/probe.bin?versionId=" + version, {},
                      body),
            403)
      << body;
}

// Whether the gateway at endpoint answers a plain request within `wait`.
bool Answers(const std::string& endpoint, std::chrono::milliseconds wait) {
  const int port = std::stoi(endpoint.substr(endpoint.rfind(':') + 1));
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool answered = false;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    const char request[] = "GET / HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
    if (::send(fd, request, sizeof request - 1, 0) > 0) {
      pollfd p{fd, POLLIN, 0};
      answered = ::poll(&p, 1, static_cast<int>(wait.count())) == 1;
    }
  }
  ::close(fd);
  return answered;
}

TEST(S3TestServer, OwnGatewayFreezesThawsDiesAndComesBack) {
  std::string why;
  const S3Server* server = OwnTestS3Server(why);
  if (server == nullptr) VELTORA_SKIP_OR_FAIL(why);
  using std::chrono::milliseconds;
  ASSERT_TRUE(Answers(server->endpoint, milliseconds(5000)));

  ASSERT_TRUE(FreezeOwnTestS3Server());
  EXPECT_FALSE(Answers(server->endpoint, milliseconds(1000))) << "a frozen gateway answered";
  ASSERT_TRUE(ThawOwnTestS3Server());
  EXPECT_TRUE(Answers(server->endpoint, milliseconds(5000)));

  ASSERT_TRUE(KillOwnTestS3Server());
  std::string body;
  EXPECT_EQ(S3Request(*server, "GET", "/", {}, body), -1) << "a killed gateway answered";
  ASSERT_TRUE(RestartOwnTestS3Server());
  // The same keys still work after the restart.
  EXPECT_EQ(S3Request(*server, "GET", "/", {}, body), 200) << body;
}

#endif

}  // namespace
}  // namespace veltora::testing
