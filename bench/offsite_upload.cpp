// The program's own upload of one file, for bench/offsite_vs_rclone.sh: the
// S3 store the job uses, with the store's file of keys (endpoint=, region=,
// access_key=, secret_key=, as scripts/s3-test-server.sh writes it) so that
// no key appears on a command line.
//   offsite_upload S3_ENV_FILE BUCKET KEY FILE
#include <cstdio>
#include <exception>
#include <fstream>
#include <map>
#include <string>

#include "offsite/object_store.h"
#include "offsite/s3_object_store.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s S3_ENV_FILE BUCKET KEY FILE\n", argv[0]);
    return 2;
  }
  std::map<std::string, std::string> values;
  std::ifstream in(argv[1]);
  for (std::string line; std::getline(in, line);) {
    const auto eq = line.find('=');
    if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
  }
  veltora::OffsiteSettings settings;
  settings.enabled = true;
  settings.endpoint = values["endpoint"];
  settings.region = values["region"];
  settings.accessKey = values["access_key"];
  settings.secretKey = values["secret_key"];
  settings.bucket = argv[2];
  try {
    const auto stored =
        veltora::MakeS3ObjectStore(settings)->Upload(argv[4], argv[3], veltora::ObjectLock{});
    std::printf("%llu bytes, ETag %s\n", static_cast<unsigned long long>(stored.size),
                stored.etag.c_str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "upload failed: %s\n", e.what());
    return 1;
  }
  return 0;
}
