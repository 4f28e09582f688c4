// The restorable backups of an account set: the archives this application
// folder recorded as its own (and the earlier ones the backup table names) in
// the configured local and share folders and in the off-site bucket, wherever
// one of them still lies, with the digests and the password recorded when
// each was made.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/line_log.h"
#include "engine/backup_records.h"
#include "operations/restore_services.h"

namespace veltora {

// One backup that can be brought back.
struct RestorableBackup {
  std::string accountSet;  // as the account list names it (file editions: the .AIS file's name)
  std::string database;    // SQL editions: the account set's database
  std::string stamp;       // yyyymmddhhnnss
  std::string fileName;    // the archive's name
  std::string localPath;   // where it lies locally; empty when it does not
  std::string sharePath;   // where it lies on the share; empty when it does not
  // Its off-site object: the key and the version to fetch (empty: the
  // current one), and its address for lines; empty when the bucket lacks it.
  std::string offsiteKey;
  std::string offsiteVersion;
  std::string offsiteUrl;
  std::uint64_t bytes = 0;
  std::optional<BackupDigests> digests;  // nothing for backups made before digests were kept
  std::optional<std::string> password;   // of its row; nothing when no row names it
  std::int64_t rowId = 0;                // the backup-table row of its local result, 0 when none
};

struct RestoreCatalogue {
  int edition = 0;
  std::vector<std::string> accountSets;  // the sets looked at, in the list's order
  // Account sets in the list's order, each newest first.
  std::vector<RestorableBackup> backups;
  // Why a side could not be looked at (the share unreachable); empty when both were.
  std::string shareProblem;
  // Why the off-site bucket could not be looked at; empty when it was or the side is off.
  std::string offsiteProblem;
};

// The restorable backups of every account set of the list, or of the one
// that `accountSet` names (its name, its file's name without extension, or
// its database; ASCII case ignored). Throws std::runtime_error with the
// user's message when the settings cannot be read or no account set has
// that name. `log` hears the share connection's failure lines.
RestoreCatalogue ListRestorableBackups(const RestoreServices& services,
                                       const std::string& accountSet, LineLog& log);

}  // namespace veltora
