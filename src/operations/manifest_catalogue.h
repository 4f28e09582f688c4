// The restorable backups that the manifests on the sides describe, for a
// folder with no record of them (a new machine, or another machine's
// backups). A manifest is taken only when the archive password authenticates
// it (the configured one first, then the given one; that password then opens
// its archive), or, when no password is known at all, on trust with a line
// saying so. One that is altered, planted, malformed or needs a password is
// left out with a line naming it and why.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/line_log.h"
#include "operations/backup_source.h"
#include "operations/restore_catalogue.h"

namespace veltora {

struct ManifestQuery {
  std::string accountSet;  // its name or its file's name without extension; empty: every set
  std::string machine;     // empty: every machine
  std::string configuredPassword;
  std::optional<std::string> givenPassword;
  std::string scratchFolder;  // a private local folder the manifests are copied through
};

// The backups of the sources' manifests whose archive lies beside them, in
// account-set order, each set's newest first (a stamp of two machines: by
// machine). A backup found on several sides has a copy on each; the first
// side's manifest (local, share, bucket) gives the digests. `log` hears the
// lines about manifests left out and the sides that could not be looked at.
RestoreCatalogue CatalogueFromManifests(const ManifestQuery& query,
                                        const std::vector<BackupSource*>& sources, LineLog& log);

}  // namespace veltora
