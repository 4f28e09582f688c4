#include "operations/restore_to_database.h"

#include <algorithm>
#include <exception>

#include "base/path.h"
#include "base/text.h"
#include "files/file_ops.h"
#include "operations/messages.h"
#include "sqlserver/sql_server_connection.h"

namespace veltora {
namespace {

namespace msg = op_msg;

constexpr char kControlCharacters[] =
    "\x01\x02\x03\x04\x05\x06\x07\x08\t\n\x0b\x0c\r\x0e\x0f\x10\x11\x12\x13\x14\x15\x16\x17"
    "\x18\x19\x1a\x1b\x1c\x1d\x1e\x1f\x7f";

RestoreResult Failed(std::string message) { return {false, std::move(message), {}, {}}; }

}  // namespace

RestoreResult RestoreToDatabase(const RestoreRequest& request, const RestoreServices& s,
                                const RestoreSession& session, const RestorableBackup& b,
                                const std::string& password, LineLog& log) {
  const RestoreSettings& settings = session.settings;
  const bool overOwn = Trim(request.asDatabase).empty();
  if (overOwn && !request.replace) return Failed(msg::kRestoreSqlNeedsTarget);
  const std::string database = overOwn ? b.database : Trim(request.asDatabase);
  if (database.find_first_of(kControlCharacters) != std::string::npos)
    return Failed(msg::kRestoreBadDatabaseName + database);
  if (settings.localFolder.empty() || !FolderExists(Trim(settings.localFolder)))
    return Failed(msg::kRestoreNoLocalFolder + settings.row.localFolder);
  if (s.sqlServer == nullptr) return Failed(msg::kRestoreNoSqlServer);

  std::unique_ptr<SqlServerConnection> sql;
  std::optional<SqlServerVersion> version;
  try {
    sql = ConnectToMaster(s, settings, version);
    const bool exists = DatabaseExists(*sql, database);
    if (exists && !overOwn) return Failed(msg::kRestoreDatabaseExists + database);
  } catch (const std::exception& e) {
    return Failed(msg::kRestoreSqlFailed + std::string(e.what()));
  }
  WorkFolder work(PrivateFolder(s), s.marker);
  if (work.path().empty()) return Failed(msg::kRestoreWorkFolderFailed + work.reason());
  std::vector<SourceCopy> copies = CopiesOf(b, session.sources);
  std::unique_ptr<BackupSource> keptSource;
  if (overOwn) {
    // The fresh backup may prune the chosen one (a keep count of 1), so its
    // archive is kept in the work folder first and read from there in place
    // of the local copy; the share's and the off-site copy, if they are
    // still there then, stay the next sources. Only the download from the
    // bucket reports its progress here.
    const std::string kept = JoinPath(work.path(), "kept-" + b.fileName);
    for (const SourceCopy& copy : copies) {
      const bool fromBucket = copy.source->Side() == ArchiveSide::kOffsite;
      if (copy.source->Fetch(copy.archive, kept, fromBucket ? s.progress : ProgressListener{}))
        continue;
      keptSource = MakeFolderSource(ArchiveSide::kLocal, session.files->Router(),
                                    WithTrailingSeparator(work.path()));
      std::erase_if(copies,
                    [](const SourceCopy& c) { return c.source->Side() == ArchiveSide::kLocal; });
      copies.insert(copies.begin(), {keptSource.get(), {b.fileName, kept, {}, {}, b.bytes}});
      break;
    }
    // The database as it is now is kept first: a backup of it, made and
    // verified by the job, before anything overwrites it.
    std::string reason;
    log.Append(msg::kRestoreBackingUpFirst + database);
    if (!s.backUpFirst || !s.backUpFirst(b.accountSet, reason))
      return Failed(msg::kRestoreBackupFirstFailed + reason);
  }

  // The server reads the backup where it writes its backups: the local
  // backup folder, under a temporary name that a later run's clean-up knows.
  const std::string bak = settings.localFolder + TemporaryCopyName(s.marker, b.fileName);
  const auto failed = TakeOutFromAny(s, b, copies, password, work.path(), bak, log);
  if (failed) return Failed(msg::kRestoreAllSourcesFailed + *failed);
  RestoreResult result;
  try {
    RestoreDatabaseAs(*sql, bak, database, overOwn, version);
    result = {true, msg::kRestoreDatabaseDone + database, database, {}};
  } catch (const std::exception& e) {
    result = Failed(msg::kRestoreSqlFailed + std::string(e.what()));
  }
  ForceDeleteFile(bak);
  sql->Close();
  return result;
}

}  // namespace veltora
