#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "support/s3_server.h"

#ifndef VELTORA_S3_SCRIPT
#error "VELTORA_S3_SCRIPT must name scripts/s3-test-server.sh"
#endif

namespace veltora::testing {
namespace {

// Runs argv without a shell, writing `input` to its standard input; its
// standard output goes to `output`. Its exit code, or -1.
int Run(std::vector<std::string> args, const std::string& input, std::string* output) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int in[2];
  int out[2];
  if (::pipe(in) != 0) return -1;
  if (::pipe(out) != 0) {
    ::close(in[0]);
    ::close(in[1]);
    return -1;
  }
  const pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::close(in[0]);
    ::close(in[1]);
    ::close(out[0]);
    ::close(out[1]);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  // Small inputs (a curl configuration): the pipe takes them whole.
  [[maybe_unused]] const ssize_t written = ::write(in[1], input.data(), input.size());
  ::close(in[1]);
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(out[0], buffer, sizeof buffer);
    if (n > 0) {
      if (output != nullptr) output->append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  ::close(out[0]);
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

int RunScript(const std::vector<std::string>& args) {
  std::vector<std::string> argv{VELTORA_S3_SCRIPT};
  argv.insert(argv.end(), args.begin(), args.end());
  return Run(argv, {}, nullptr);
}

// A server started by this process in a folder of its own, on a port the
// script picks; stopped and removed when the process exits.
class OwnServer {
 public:
  OwnServer() {
    if (::geteuid() != 0) {
      why_ = "the S3 test server needs root (it runs Ceph's daemons)";
      return;
    }
    std::string pattern = (std::filesystem::temp_directory_path() / "veltora-s3-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      why_ = "cannot make the S3 server's folder";
      return;
    }
    dir_ = pattern;
    const int rc = RunScript({"start", dir_, "0"});
    if (rc == 3) {
      why_ = "ceph not installed (ceph-mon, ceph-osd, radosgw, ceph-common)";
      return;
    }
    if (rc != 0) {
      why_ = "the S3 test server did not start (exit " + std::to_string(rc) + "); see " + dir_ +
             "/log";
      return;
    }
    started_ = ReadS3EnvFile(dir_ + "/s3.env", server_, why_);
  }

  ~OwnServer() {
    if (!dir_.empty()) {
      RunScript({"stop", dir_});
      std::error_code ec;
      std::filesystem::remove_all(dir_, ec);
    }
  }

  const S3Server* server() const { return started_ ? &server_ : nullptr; }
  const std::string& why() const { return why_; }
  bool Signal(const char* name) const {
    return started_ && RunScript({"signal", dir_, name}) == 0;
  }
  bool Restart() const {
    // The port of the first start: the endpoint the tests already hold.
    const std::string port = server_.endpoint.substr(server_.endpoint.rfind(':') + 1);
    return started_ && RunScript({"start", dir_, port}) == 0;
  }

 private:
  std::string dir_;
  std::string why_;
  bool started_ = false;
  S3Server server_;
};

OwnServer& TheOwnServer() {
  static OwnServer server;
  return server;
}

// A curl configuration string: quoted, with its backslashes and quotes escaped.
std::string Quoted(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

}  // namespace

const S3Server* TestS3Server(std::string& whyNot) {
  static S3Server shared;
  static std::string why;
  static const int source = [] {
    const char* path = std::getenv("VELTORA_TEST_S3_ENV");
    if (path == nullptr || *path == '\0') return 0;  // run by hand: a server of its own
    return ReadS3EnvFile(path, shared, why) ? 1 : -1;
  }();
  if (source == 0) return OwnTestS3Server(whyNot);
  whyNot = why;
  return source == 1 ? &shared : nullptr;
}

const S3Server* OwnTestS3Server(std::string& whyNot) {
  whyNot = TheOwnServer().why();
  return TheOwnServer().server();
}

bool FreezeOwnTestS3Server() { return TheOwnServer().Signal("STOP"); }
bool ThawOwnTestS3Server() { return TheOwnServer().Signal("CONT"); }
bool KillOwnTestS3Server() { return TheOwnServer().Signal("KILL"); }
bool RestartOwnTestS3Server() { return TheOwnServer().Restart(); }

int S3Request(const S3Server& server, const std::string& method, const std::string& pathAndQuery,
              const std::vector<std::string>& headers, std::string& body,
              const std::string& uploadFile) {
  // curl 7.88 signs a body it does not hash only with this header.
  std::string config = "user = " + Quoted(server.accessKey + ":" + server.secretKey) + "\n" +
                       "aws-sigv4 = " + Quoted("aws:amz:" + server.region + ":s3") + "\n" +
                       "header = \"x-amz-content-sha256: UNSIGNED-PAYLOAD\"\n";
  for (const auto& h : headers) config += "header = " + Quoted(h) + "\n";
  std::vector<std::string> argv{"curl", "--silent", "--show-error", "--max-time", "30",
                                "--config", "-",    "--request",    method};
  if (!uploadFile.empty()) {
    argv.push_back("--upload-file");
    argv.push_back(uploadFile);
  }
  // The status on a line of its own after the body.
  argv.push_back("--write-out");
  argv.push_back("\n%{http_code}");
  argv.push_back(server.endpoint + pathAndQuery);
  std::string out;
  const int rc = Run(argv, config, &out);
  const auto last = out.rfind('\n');
  if (rc != 0 || last == std::string::npos) {
    body = "curl " + method + " " + pathAndQuery + " failed (exit " + std::to_string(rc) + ")";
    return -1;
  }
  body = out.substr(0, last);
  return std::atoi(out.c_str() + last + 1);
}

bool CreateTestBucket(const std::string& name, bool objectLock, std::string& whyNot) {
  const S3Server* server = TestS3Server(whyNot);
  if (server == nullptr) return false;
  std::vector<std::string> headers;
  if (objectLock) headers.push_back("x-amz-bucket-object-lock-enabled: true");
  std::string body;
  const int status = S3Request(*server, "PUT", "/" + name, headers, body);
  if (status == 200) return true;
  whyNot = "creating the bucket " + name + " answered " + std::to_string(status) + ": " + body;
  return false;
}

}  // namespace veltora::testing
