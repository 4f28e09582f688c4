#include "operations/offsite_probe.h"

#include <exception>
#include <memory>

#include "operations/messages.h"
#include "settings/offsite_settings_check.h"

namespace veltora {
namespace {

std::string FaultWords(StoreFault fault, const OffsiteSettings& settings) {
  switch (fault) {
    case StoreFault::kUnreachable:
      return op_msg::kOffsiteUnreachable + settings.endpoint;
    case StoreFault::kTimeout:
      return op_msg::kOffsiteTimeout + settings.endpoint;
    case StoreFault::kTls:
      return op_msg::kOffsiteTls + settings.endpoint;
    case StoreFault::kClockSkew:
      return op_msg::kOffsiteClockSkew;
    case StoreFault::kCredentials:
      return op_msg::kOffsiteCredentials;
    case StoreFault::kNoBucket:
      return op_msg::kOffsiteNoBucket + settings.bucket;
    case StoreFault::kNoLock:
      return op_msg::kOffsiteNoLockHead + settings.bucket + op_msg::kOffsiteNoLockTail;
    case StoreFault::kNotLocked:
      return op_msg::kOffsiteNotLocked;
    case StoreFault::kQuota:
      return op_msg::kOffsiteQuota;
    case StoreFault::kRefused:
      return op_msg::kOffsiteRefused;
    case StoreFault::kCorrupt:
      return op_msg::kOffsiteCorrupt;
    case StoreFault::kOther:
      break;
  }
  return op_msg::kOffsiteOther;
}

}  // namespace

std::string DescribeStoreError(const StoreError& error, const OffsiteSettings& settings) {
  std::string text = FaultWords(error.fault(), settings);
  const std::string detail = error.what();
  if (!detail.empty()) text += "（" + detail + "）";
  return text;
}

OffsiteProbeResult ProbeOffsiteStore(const OffsiteSettings& settings,
                                     const std::string& machineName,
                                     const ObjectStoreFactory& stores) {
  OffsiteProbeResult result;
  const auto fail = [&](const std::string& reason) {
    result.lines.push_back(op_msg::kOffsiteTestFailed + reason);
    return result;
  };
  // A side still switched off is tested as it would run once switched on,
  // so what it lacks is said now rather than at the first backup.
  OffsiteSettings asOn = settings;
  asOn.enabled = true;
  if (const std::string problem = OffsiteSettingsProblem(asOn); !problem.empty())
    return fail(problem);

  const std::string prefix = EffectivePrefix(settings, machineName);
  bool unlocked = false;
  try {
    const std::unique_ptr<ObjectStore> store = stores(settings);
    store->CheckBucket(settings.lockDays > 0);
    result.lines.push_back(op_msg::kOffsiteBucketAnswers + settings.bucket);
    if (settings.lockDays > 0) result.lines.push_back(op_msg::kOffsiteLockEnabled);
    // With a lock the probe carries the shortest one in the chosen mode: the
    // server shows it accepts the retention the uploads will ask for, and the
    // probe stays at most a day.
    ObjectLock lock;
    lock.days = settings.lockDays > 0 ? 1 : 0;
    lock.mode = settings.lockMode;
    // Both kinds of upload the backups use, since a server may lock one
    // and not the other; the store reads each lock back. A version the
    // server would not lock is said and the other kind still tried.
    for (const bool inParts : {false, true}) {
      const std::string key = prefix + (inParts ? kOffsitePartsProbeName : kOffsiteProbeName);
      StoredObject probe;
      try {
        probe = inParts ? store->PutSmallInParts(key, op_msg::kOffsiteProbeContent, lock)
                        : store->PutSmall(key, op_msg::kOffsiteProbeContent, lock);
      } catch (const StoreError& e) {
        if (e.fault() != StoreFault::kNotLocked) throw;
        unlocked = true;
        result.lines.push_back(
            (inParts ? op_msg::kOffsitePartsNotLocked : op_msg::kOffsiteSingleNotLocked) +
            DescribeStoreError(e, settings));
        continue;
      }
      result.lines.push_back(op_msg::kOffsiteProbeWritten + store->UrlOf(key));
      if (settings.lockDays > 0)
        result.lines.push_back(inParts ? op_msg::kOffsitePartsLocked
                                       : op_msg::kOffsiteSingleLocked);
      try {
        store->DeleteVersion(key, probe.versionId);
        result.lines.push_back(op_msg::kOffsiteProbeRemoved);
      } catch (const StoreError& e) {
        // A version under a lock (the probe's own or the bucket's default
        // retention) cannot be removed before its date: that is the lock
        // working, not a fault.
        if (e.fault() != StoreFault::kRefused) throw;
        result.lines.push_back(op_msg::kOffsiteProbeKeptLocked);
      }
    }
  } catch (const StoreError& e) {
    return fail(DescribeStoreError(e, settings));
  } catch (const std::exception& e) {
    return fail(op_msg::kOffsiteOther + std::string("（") + e.what() + "）");
  }
  if (unlocked) return fail(op_msg::kOffsiteNotLocked);
  result.passed = true;
  result.lines.push_back(op_msg::kOffsiteTestPassed);
  return result;
}

}  // namespace veltora
