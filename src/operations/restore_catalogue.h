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
  int edition = 0;
  // Found through the manifests on the sides rather than this folder's
  // records: the machine and the application folder's identity that made it
  // (as its manifest says), and `password` is the one that authenticated the
  // manifest (nothing: an unauthenticated manifest). Its copies are checked
  // against the manifest's archive digest before they are extracted.
  bool fromManifest = false;
  std::string machine;
  std::string applicationFolderId;
};

struct RestoreCatalogue {
  int edition = 0;
  // The backups were found through the manifests on the sides: this folder
  // has no record of a backup of what was asked, or another machine's were.
  bool fromManifests = false;
  std::vector<std::string> accountSets;  // the sets looked at, in the list's order
  // Account sets in the list's order, each newest first.
  std::vector<RestorableBackup> backups;
  // Why a side could not be looked at (the share unreachable); empty when both were.
  std::string shareProblem;
  // Why the off-site bucket could not be looked at; empty when it was or the side is off.
  std::string offsiteProblem;
};

// A share given with the request in place of the configured one (a new
// machine whose settings have none yet).
struct GivenShare {
  std::string folder;
  std::string user;
  std::string password;
};

// What a catalogue is asked for.
struct CatalogueRequest {
  std::string accountSet;  // empty: every account set
  // Another machine's backups, found through the manifests (ASCII case
  // ignored); empty: this folder's own, or every machine's when it has none.
  std::string machine;
  // A password given besides the configured archive password: a manifest
  // the configured one does not authenticate is tried with it.
  std::optional<std::string> password;
  // Whether the manifests are looked at at all: the command line's restore,
  // list and verify do; the agent's weekly test keeps to this folder's own.
  bool manifests = false;
  std::optional<GivenShare> share;
};

// The restorable backups of every account set of the list, or of the one
// that `accountSet` names (its name, its file's name without extension, or
// its database; ASCII case ignored). Throws std::runtime_error with the
// user's message when the settings cannot be read or no account set has
// that name. `log` hears the share connection's failure lines.
RestoreCatalogue ListRestorableBackups(const RestoreServices& services,
                                       const std::string& accountSet, LineLog& log);
// The same for a request: when this folder has no record of a backup of the
// set asked for (or of any, or when `machine` is given), the backups that
// the manifests on the local folder, the share and the bucket describe (see
// manifest_catalogue.h); NAME then may be a set this folder does not list.
RestoreCatalogue ListRestorableBackups(const RestoreServices& services,
                                       const CatalogueRequest& request, LineLog& log);

}  // namespace veltora
