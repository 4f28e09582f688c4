// The off-site stage: after the share (or the local stage when the share is
// off), each archive this run made and tested goes to the bucket as prefix +
// archive name, locked for the configured days. An interrupted run's
// multipart uploads are cleaned up first, and with lock days the bucket must
// have Object Lock: nothing is ever stored unlocked then. The first failure
// that says the endpoint is down ends the stage: the remaining archives are
// counted as failed for the same reason without another attempt, so a dead
// endpoint costs one time-out per run. Every archive gets its line and its row;
// the local and share copies are never touched here.
//
// Then each selected series is pruned off-site to the keep count, only once
// this run's object of it is stored, counting only this folder's own objects
// directly under the prefix. An object whose lock has not run out is left for
// a later run; in a versioned bucket every version of a pruned key goes.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/line_log.h"
#include "engine/backup_config.h"
#include "engine/backup_records.h"
#include "engine/local_result.h"
#include "engine/manifest_files.h"
#include "engine/progress.h"
#include "offsite/object_store.h"

namespace veltora {

struct OffsiteContext {
  LineLog& log;
  const Clock& clock;
  const ObjectStoreFactory& objectStore;  // empty: no store to be had
  const BackupRecordsFactory& records;
  ProgressListener progress;  // hears the uploads; may be empty
  int& rowsLost;              // counts rows that could not be written
  // Gets each series whose pruning failed or whose manifest could not be stored.
  std::set<std::string>& pruneFailed;
  // Makes the manifest stored beside each archive (under the prefix's
  // catalogue folder, with the archive's lock); none: no manifests are
  // stored. A pruned key's manifest goes with it either way.
  const ManifestFiles* manifests;
};

// Runs when config.offsite.enabled; marks each result stored off-site.
// `extension` as for the distribution stage. False when a failure ended the
// stage early (the store unusable, the endpoint down, pruning failed).
bool RunOffsiteStage(const BackupConfig& config, std::vector<LocalResult>& results,
                     const std::string& extension, const OffsiteContext& ctx);

}  // namespace veltora
