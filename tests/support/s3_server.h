// A real S3 server for the tests of the off-site store: a throw-away Ceph
// cluster with its gateway on loopback (scripts/s3-test-server.sh).
//
// Under CTest the server is started once for the whole run (the fixture
// s3_server in tests/CMakeLists.txt) and the tests that need it find it
// through VELTORA_TEST_S3_ENV, the path of the file the script writes
// (endpoint=, region=, access_key=, secret_key=). That is also how the
// Windows tests under Wine, which cannot run the script, reach it. A Linux
// test binary run by hand without the variable starts a server of its own,
// once, and stops it when it exits.
#pragma once

#include <string>
#include <vector>

namespace veltora::testing {

struct S3Server {
  std::string endpoint;  // http://127.0.0.1:PORT
  std::string region;
  std::string accessKey;
  std::string secretKey;
  std::string dir;  // the script's folder (configuration, logs)
};

// The shared server. Null when it cannot run here, with the reason in
// `whyNot` (ceph not installed, not root, the script's failure); use
// VELTORA_SKIP_OR_FAIL(whyNot) then.
const S3Server* TestS3Server(std::string& whyNot);

// A server of this process alone, started on the first call (some seconds):
// the one to freeze, thaw or kill, since doing that to the shared server
// would stall every other test of the run. Linux only.
const S3Server* OwnTestS3Server(std::string& whyNot);

// Signals to the gateway of OwnTestS3Server (its cluster stays up): STOP
// makes an endpoint that accepts connections and never answers, CONT lets it
// go on, KILL makes a refused one; RestartOwnTestS3Server brings the gateway
// back on the same port and keys. Each is true when it worked.
bool FreezeOwnTestS3Server();
bool ThawOwnTestS3Server();
bool KillOwnTestS3Server();
bool RestartOwnTestS3Server();

// One signed request to `server` with curl --aws-sigv4 (the credentials go
// to curl on its standard input, never on its command line). pathAndQuery
// starts with a slash; value-less sub-resources are written "?versioning="
// and query values percent-encoded, which curl 7.88 needs to sign them
// right. The body of the answer goes to `body`; answers the HTTP status, or
// -1 when curl could not be run or reach the server (then `body` says why).
// Linux only.
int S3Request(const S3Server& server, const std::string& method, const std::string& pathAndQuery,
              const std::vector<std::string>& headers, std::string& body,
              const std::string& uploadFile = {});

// Creates the bucket `name` on the shared server, with Object Lock enabled
// (and so versioning) when objectLock. False with the reason otherwise.
bool CreateTestBucket(const std::string& name, bool objectLock, std::string& whyNot);

// The server a file written by the script describes; false with the reason
// when the file cannot be read or lacks a line. Portable: the Windows tests
// read the file the Linux side's fixture wrote.
bool ReadS3EnvFile(const std::string& path, S3Server& server, std::string& whyNot);

}  // namespace veltora::testing
