// Bringing a backup back: the same logic for the command line and the backup
// log window. The chosen backup is taken from the first of its copies that
// gives it checked (local, share, bucket; see restore_session.h), into a
// private work folder, and only then does anything reach the target: a file
// edition's ledger goes into a folder (restore_to_folder.h), a SQL edition's
// backup into a database (restore_to_database.h). Every failure leaves the
// target as it was.
#pragma once

#include <optional>
#include <string>

#include "base/line_log.h"
#include "operations/restore_catalogue.h"
#include "operations/restore_services.h"

namespace veltora {

struct RestoreRequest {
  std::string accountSet;
  std::string stamp;                    // empty: the newest backup
  std::string targetFolder;             // file editions
  std::string asDatabase;               // SQL editions: a new database's name
  bool replace = false;                 // over an existing file / the set's own database
  std::optional<std::string> password;  // instead of the row's
  // Another machine's backups (see CatalogueRequest); with `manifests` the
  // sides' manifests are looked at when this folder has no record of the set.
  std::string machine;
  bool manifests = false;
  std::optional<GivenShare> share;  // in place of the configured share
};

struct RestoreResult {
  bool ok = false;
  std::string message;     // the outcome in the user's words
  std::string restoredTo;  // the file or the database
  std::string keptAside;   // where the file that was there went
};

// Restores one backup as described above; `log` hears a line for each source
// taken, and for each that failed with its reason.
RestoreResult RestoreBackup(const RestoreRequest& request, const RestoreServices& services,
                            LineLog& log);

// The default name of a database restored beside the account set's own.
std::string DefaultRestoredDatabaseName(const std::string& database, const std::string& stamp);

}  // namespace veltora
