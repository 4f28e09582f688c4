#include "operations/restore.h"

#include <exception>

#include "engine/backup_job.h"
#include "operations/messages.h"
#include "operations/restore_session.h"
#include "operations/restore_to_database.h"
#include "operations/restore_to_folder.h"

namespace veltora {
namespace {

namespace msg = op_msg;

const RestorableBackup* Choose(const RestoreCatalogue& catalogue, const std::string& stamp) {
  for (const auto& b : catalogue.backups)
    if (stamp.empty() || b.stamp == stamp) return &b;
  return nullptr;
}

std::string PasswordFor(const RestoreRequest& request, const RestorableBackup& b,
                        const RestoreSettings& settings) {
  if (request.password) return *request.password;
  return b.password ? *b.password : settings.row.archivePassword;
}

}  // namespace

RestoreResult RestoreBackup(const RestoreRequest& request, const RestoreServices& services,
                            LineLog& log) {
  try {
    const RestoreSession session = OpenRestoreSession(services, request.accountSet, log);
    const RestoreCatalogue& catalogue = session.catalogue;
    if (!catalogue.shareProblem.empty()) log.Append(catalogue.shareProblem);
    if (!catalogue.offsiteProblem.empty()) log.Append(catalogue.offsiteProblem);
    const RestorableBackup* chosen = Choose(catalogue, request.stamp);
    if (chosen == nullptr)
      return {false,
              request.stamp.empty()
                  ? msg::kRestoreNoBackup + request.accountSet
                  : msg::kRestoreNoSuchStamp + request.accountSet + " " + request.stamp,
              {},
              {}};
    log.Append(msg::kRestoreChosen + chosen->fileName);
    const std::string password = PasswordFor(request, *chosen, session.settings);
    return IsSqlEdition(catalogue.edition)
               ? RestoreToDatabase(request, services, session, *chosen, password, log)
               : RestoreToFolder(request, services, session, *chosen, password, log);
  } catch (const std::exception& e) {
    return {false, e.what(), {}, {}};
  }
}

std::string DefaultRestoredDatabaseName(const std::string& database, const std::string& stamp) {
  return database + "_restored_" + stamp;
}

}  // namespace veltora
