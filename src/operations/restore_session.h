// What the restore's targets and verify share: the settings, file systems,
// sources and catalogue one restore or check works from, and taking a backup
// out of one of its sources. Each source is extracted and digested in one
// pass into a private work folder and compared with the digests recorded
// when the backup was made; a failure leaves the target as it was.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/line_log.h"
#include "operations/backup_source.h"
#include "operations/restore_catalogue.h"
#include "operations/restore_services.h"
#include "settings/account_list.h"
#include "settings/settings_database.h"
#include "settings/settings_table.h"
#include "sqlserver/sql_server_connection.h"

namespace veltora {

// The settings a restore works from: the list and the folders the job uses,
// spelled as the job spells them.
struct RestoreSettings {
  SettingsRow row;
  std::vector<AccountListRow> accounts;
  OffsiteSettings offsite;
  std::string localFolder;
  std::string shareFolder;  // empty when remote backup is off
};

// The sides a backup is read from; no source for a side that is off or could
// not be looked at.
struct RestoreSources {
  std::unique_ptr<BackupSource> local;
  std::unique_ptr<BackupSource> share;
  std::unique_ptr<BackupSource> offsite;
};

// One restore or check, opened: the sources read through `files`, which
// outlives them.
struct RestoreSession {
  RestoreSettings settings;
  std::unique_ptr<RunFileSystems> files;
  RestoreSources sources;
  RestoreCatalogue catalogue;
};

// Loads the settings, opens the sides and lists the backups of `accountSet`
// as ListRestorableBackups does, and throws as it does.
RestoreSession OpenRestoreSession(const RestoreServices& services, const CatalogueRequest& request,
                                  LineLog& log);

// A backup's copy at one source.
struct SourceCopy {
  BackupSource* source = nullptr;
  SourceArchive archive;
};

// The copies of a backup, in the order they are tried: local, share, bucket.
std::vector<SourceCopy> CopiesOf(const RestorableBackup& backup, const RestoreSources& sources);

// A work folder nobody else can enter, removed with what is in it however
// the work ends.
class WorkFolder {
 public:
  WorkFolder(const std::string& parent, const CopyMarker& marker);
  ~WorkFolder();
  WorkFolder(const WorkFolder&) = delete;
  WorkFolder& operator=(const WorkFolder&) = delete;
  const std::string& path() const { return path_; }
  const std::string& reason() const { return reason_; }

 private:
  std::string path_;
  std::string reason_;
};

// The agent's private folder, where work folders that need not lie beside
// their target go; empty when it cannot be had (the work folder then fails).
std::string PrivateFolder(const RestoreServices& services);

// Takes the backup out of one copy into `target` and checks it; a copy that
// cannot be read where it lies is fetched into `work` first. The reason of a
// failure.
std::optional<std::string> TakeOut(const RestoreServices& services, const RestorableBackup& backup,
                                   const SourceCopy& copy, const std::string& password,
                                   const std::string& work, const std::string& target);

// Tries the copies in order until one gives a checked backup at `target`.
// Each failure is said with its reason; all of them together are the answer
// when none succeeds.
std::optional<std::string> TakeOutFromAny(const RestoreServices& services,
                                          const RestorableBackup& backup,
                                          const std::vector<SourceCopy>& copies,
                                          const std::string& password, const std::string& work,
                                          const std::string& target, LineLog& log);

// The server, logged in with the stored SQL login to "master" (never to a
// database a restore may replace), and its version. Throws the server's
// error, or the message that there is no server to talk to.
std::unique_ptr<SqlServerConnection> ConnectToMaster(const RestoreServices& services,
                                                     const RestoreSettings& settings,
                                                     std::optional<SqlServerVersion>& version);

}  // namespace veltora
