#include "operations/verify.h"

#include <algorithm>
#include <exception>
#include <optional>

#include "base/path.h"
#include "engine/backup_job.h"
#include "files/file_ops.h"
#include "operations/messages.h"
#include "operations/restore_session.h"

namespace veltora {

namespace msg = op_msg;

std::vector<VerifyResult> VerifyBackups(const RestoreServices& services,
                                        const std::string& accountSet, LineLog& log) {
  return VerifyBackups(services, CatalogueRequest{accountSet, {}, {}, false, {}}, log);
}

std::vector<VerifyResult> VerifyBackups(const RestoreServices& services,
                                        const CatalogueRequest& request, LineLog& log) {
  const RestoreSession session = OpenRestoreSession(services, request, log);
  const RestoreSettings& settings = session.settings;
  const RestoreCatalogue& catalogue = session.catalogue;
  std::unique_ptr<SqlServerConnection> sql;
  std::optional<SqlServerVersion> version;

  std::vector<VerifyResult> results;
  for (const std::string& set : catalogue.accountSets) {
    const auto newest =
        std::find_if(catalogue.backups.begin(), catalogue.backups.end(),
                     [&](const RestorableBackup& b) { return b.accountSet == set; });
    if (newest == catalogue.backups.end()) {
      results.push_back({set, ArchiveSide::kLocal, {}, false, msg::kVerifyNoBackup, {}});
      continue;
    }
    const RestorableBackup& b = *newest;
    const bool sqlEdition = IsSqlEdition(b.edition);
    for (const SourceCopy& copy : CopiesOf(b, session.sources)) {
      VerifyResult r{b.accountSet, copy.source->Side(), b.stamp, false, {}, b.machine};
      WorkFolder work(PrivateFolder(services), services.marker);
      // A SQL backup is read by the server, so it lies where the server
      // writes its backups; a ledger stays in the private work folder.
      const std::string target =
          sqlEdition ? settings.localFolder + TemporaryCopyName(services.marker, b.fileName)
                     : JoinPath(work.path(), b.fileName + ".bak");
      if (work.path().empty()) {
        r.message = msg::kRestoreWorkFolderFailed + work.reason();
      } else if (const auto failed = TakeOut(
                     services, b, copy, b.password ? *b.password : settings.row.archivePassword,
                     work.path(), target)) {
        r.message = *failed;
      } else if (sqlEdition) {
        try {
          if (!sql) sql = ConnectToMaster(services, settings, version);
          VerifyBackupFile(*sql, target, version);
          r.ok = true;
        } catch (const std::exception& e) {
          r.message = msg::kRestoreSqlFailed + std::string(e.what());
        }
      } else {
        r.ok = true;
      }
      if (sqlEdition) ForceDeleteFile(target);
      if (r.ok) r.message = b.digests ? msg::kVerifyPassed : msg::kVerifyPassedNoDigest;
      results.push_back(std::move(r));
    }
    // A bucket that cannot be read fails its side's test: a copy nobody can
    // fetch protects nothing.
    if (!catalogue.offsiteProblem.empty())
      results.push_back({b.accountSet, ArchiveSide::kOffsite, b.stamp, false,
                         catalogue.offsiteProblem, b.machine});
  }
  if (sql) sql->Close();
  return results;
}

}  // namespace veltora
