// Under Wine the tests cannot run the server's script or curl: they reach
// the server the Linux side's fixture started, through the file it wrote.
#include <cstdlib>

#include "support/s3_server.h"

namespace veltora::testing {

const S3Server* TestS3Server(std::string& whyNot) {
  static S3Server server;
  static std::string why;
  static const bool found = [] {
    const char* path = std::getenv("VELTORA_TEST_S3_ENV");
    if (path == nullptr || *path == '\0') {
      why = "VELTORA_TEST_S3_ENV is not set: run the test through CTest, whose fixture starts the "
            "S3 test server";
      return false;
    }
    return ReadS3EnvFile(path, server, why);
  }();
  whyNot = why;
  return found ? &server : nullptr;
}

const S3Server* OwnTestS3Server(std::string& whyNot) {
  whyNot = "a server of its own needs the Linux host";
  return nullptr;
}

bool FreezeOwnTestS3Server() { return false; }
bool ThawOwnTestS3Server() { return false; }
bool KillOwnTestS3Server() { return false; }
bool RestartOwnTestS3Server() { return false; }

int S3Request(const S3Server&, const std::string&, const std::string&,
              const std::vector<std::string>&, std::string& body, const std::string&) {
  body = "signed requests of the tests need the Linux host's curl";
  return -1;
}

bool CreateTestBucket(const std::string&, bool, std::string& whyNot) {
  whyNot = "buckets are made by the Linux side of the tests (curl)";
  return false;
}

}  // namespace veltora::testing
