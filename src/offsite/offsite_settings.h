// The off-site side's settings: an S3-compatible bucket that receives a copy
// of every archive a run made and tested. Stored in a table of their own in
// the settings database; the program never takes them from the environment.
#pragma once

#include <string>

namespace veltora {

inline constexpr char kLockGovernance[] = "GOVERNANCE";
inline constexpr char kLockCompliance[] = "COMPLIANCE";

struct OffsiteSettings {
  bool enabled = false;
  std::string endpoint;  // "http(s)://host[:port]", no path
  std::string region = "us-east-1";
  std::string bucket;
  // Every key this agent writes starts with it, so several machines share a
  // bucket; the machine's name and a slash unless set.
  std::string prefix;
  std::string accessKey;
  std::string secretKey;
  int lockDays = 0;                        // 0: objects are not locked
  std::string lockMode = kLockGovernance;  // kLockGovernance or kLockCompliance
  bool pathStyle = true;                   // false: virtual-hosted (bucket.host)
  int keep = -1;                           // archives kept per series; -1: the local keep count

  friend bool operator==(const OffsiteSettings&, const OffsiteSettings&) = default;
};

// The prefix every key of this machine starts with: the stored one, or the
// machine's name and a slash when none is stored, so that the machines of an
// office share one bucket without meeting. Without a name the keys go to the
// bucket's top rather than under "/".
inline std::string EffectivePrefix(const OffsiteSettings& settings,
                                   const std::string& machineName) {
  if (!settings.prefix.empty()) return settings.prefix;
  return machineName.empty() ? std::string() : machineName + "/";
}

}  // namespace veltora
