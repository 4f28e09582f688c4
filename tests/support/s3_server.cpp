#include "support/s3_server.h"

#include <fstream>
#include <map>

namespace veltora::testing {

bool ReadS3EnvFile(const std::string& path, S3Server& server, std::string& whyNot) {
  std::ifstream in(path);
  if (!in) {
    // The fixture leaves the reason beside the file when the server cannot
    // run on this machine (not root, ceph missing).
    const std::string folder = path.substr(0, path.find_last_of("/\\") + 1);
    std::ifstream why(folder + "why-not");
    std::string reason;
    if (why && std::getline(why, reason) && !reason.empty()) {
      whyNot = reason;
    } else {
      whyNot = "the S3 test server's file " + path + " is missing (did its fixture run?)";
    }
    return false;
  }
  std::map<std::string, std::string> values;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const auto eq = line.find('=');
    if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
  }
  for (const char* key : {"endpoint", "region", "access_key", "secret_key"}) {
    if (values[key].empty()) {
      whyNot = path + " has no " + key + "= line";
      return false;
    }
  }
  server.endpoint = values["endpoint"];
  server.region = values["region"];
  server.accessKey = values["access_key"];
  server.secretKey = values["secret_key"];
  server.dir = path.substr(0, path.find_last_of("/\\"));
  return true;
}

}  // namespace veltora::testing
