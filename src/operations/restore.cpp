#include "operations/restore.h"

#include <algorithm>
#include <exception>
#include <vector>

#include "engine/backup_job.h"
#include "operations/messages.h"
#include "operations/restore_session.h"
#include "operations/restore_to_database.h"
#include "operations/restore_to_folder.h"

namespace veltora {
namespace {

namespace msg = op_msg;

// The machines whose backups of the set (of that stamp) the manifests
// describe, each once.
std::vector<std::string> MachinesOf(const RestoreCatalogue& catalogue, const std::string& stamp) {
  std::vector<std::string> machines;
  for (const auto& b : catalogue.backups)
    if ((stamp.empty() || b.stamp == stamp) &&
        std::find(machines.begin(), machines.end(), b.machine) == machines.end())
      machines.push_back(b.machine);
  return machines;
}

const RestorableBackup* Choose(const RestoreCatalogue& catalogue, const std::string& stamp) {
  for (const auto& b : catalogue.backups)
    if (stamp.empty() || b.stamp == stamp) return &b;
  return nullptr;
}

std::string PasswordFor(const RestoreRequest& request, const RestorableBackup& b,
                        const RestoreSettings& settings) {
  // A manifest's backup opens with the password that authenticated it.
  if (b.fromManifest && b.password) return *b.password;
  if (request.password) return *request.password;
  return b.password ? *b.password : settings.row.archivePassword;
}

}  // namespace

RestoreResult RestoreBackup(const RestoreRequest& request, const RestoreServices& services,
                            LineLog& log) {
  try {
    const RestoreSession session = OpenRestoreSession(
        services,
        {request.accountSet, request.machine, request.password, request.manifests, request.share},
        log);
    const RestoreCatalogue& catalogue = session.catalogue;
    if (!catalogue.shareProblem.empty()) log.Append(catalogue.shareProblem);
    if (!catalogue.offsiteProblem.empty()) log.Append(catalogue.offsiteProblem);
    if (catalogue.fromManifests && request.machine.empty()) {
      const auto machines = MachinesOf(catalogue, request.stamp);
      if (machines.size() > 1) {
        std::string names;
        for (const auto& m : machines)
          names += (names.empty() ? "" : msg::kRestoreMachineSeparator) + m;
        return {false, msg::kRestoreSeveralMachines + names, {}, {}};
      }
    }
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
    return IsSqlEdition(chosen->edition)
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
