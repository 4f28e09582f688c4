// The check behind `veltora-cli offsite test` and the off-site dialog's
// "测试": the settings pass their checks, the bucket answers (with Object Lock
// when lock days > 0), and a small object can be written under this machine's
// prefix, in one request and as a multipart upload, each read back locked
// when lock days > 0, and removed where its lock allows. What fails is said in plain words
// from the store's fault, never with a key in it.
#pragma once

#include <string>
#include <vector>

#include "offsite/object_store.h"
#include "offsite/offsite_settings.h"

namespace veltora {

// The probe's key under the effective prefix: a name no archive series has,
// so that pruning never counts it.
inline constexpr char kOffsiteProbeName[] = "veltora-probe.txt";
// The second probe, sent as a multipart upload.
inline constexpr char kOffsitePartsProbeName[] = "veltora-probe-parts.txt";

struct OffsiteProbeResult {
  bool passed = false;
  // What was done and found, one line each, in order; the last one is the
  // verdict (passed or the reason it failed).
  std::vector<std::string> lines;
};

// Runs the check with a store from `stores`. machineName makes the default
// prefix. Never throws; a fault ends the check with its reason.
OffsiteProbeResult ProbeOffsiteStore(const OffsiteSettings& settings,
                                     const std::string& machineName,
                                     const ObjectStoreFactory& stores);

// The plain words for a store's failure, the store's own reason after them.
std::string DescribeStoreError(const StoreError& error, const OffsiteSettings& settings);

}  // namespace veltora
