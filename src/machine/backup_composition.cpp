#include "machine/backup_composition.h"

#include <memory>
#include <stdexcept>
#include <string>

#include "app/backup_configuration.h"
#include "app/run_log.h"
#include "engine/archiver.h"
#include "files/folder_listing.h"
#include "files/run_file_systems.h"
#include "machine/offsite_composition.h"
#include "service/sql_server_guard.h"
#include "settings/offsite_settings_table.h"
#include "settings/settings_database.h"
#include "settings/sqlite_backup_records.h"
#include "sqlserver/odbc_sql_server.h"
#include "sqlserver/standin_sql_server.h"

namespace veltora {
namespace {

// The off-site settings stored in the folder's settings database.
OffsiteSettings LoadStoredOffsite(const std::string& appFolder) {
  return OffsiteSettingsTable(SettingsDatabase(appFolder)).Load();
}

// A factory whose every store fails with `reason`: the off-site settings
// could not be read, and a run must not pass as complete without its side.
ObjectStoreFactory FailingStores(std::string reason) {
  return [reason](const OffsiteSettings&) -> std::unique_ptr<ObjectStore> {
    throw std::runtime_error(reason);
  };
}

class ComposedRun final : public RunServices {
 public:
  explicit ComposedRun(const BackupRunInputs& in)
      : records_(in.state.appFolder, in.clock),
        // Marks this agent's temporary files, on this machine and the share alike.
        marker_(CopyMarker::For(MachineName(), in.state.appFolder)),
        services_{.log = in.log,
                  .clock = *in.clock,
                  .sqlServer = in.sqlServer,
                  .records = records_,
                  .runLogPath = in.state.runLogPath,
                  .rotateRunLog = in.rotateRunLog,
                  .uptimeText = UptimeText,
                  .idleText = IdleText,
                  .ensureSqlServerRunning =
                      [&manager = in.serviceManager, &guardRunning = in.state.guardRunning,
                       &log = in.log] { EnsureSqlServerRunning(manager, guardRunning, log); },
                  .progress = in.progress,
                  .makeFileSystems =
                      [port = in.context.smbPort, marker = marker_] {
                        // The run's own: after one time-out, its share fails fast.
                        return std::make_unique<LocalAndSmbFileSystems>(
                            port, kDefaultSmbTimeout, marker, AfterTimeout::kFailAtOnce);
                      },
                  .archiver = ChooseArchiver(in.context.executableFolder, in.context.searchPath),
                  .marker = marker_,
                  .applicationFolder = in.state.appFolder,
                  .objectStore = {}} {
    // Read when the run is composed, as the window's settings were captured.
    try {
      offsite_ = LoadStoredOffsite(in.state.appFolder);
      services_.objectStore = ChooseOffsiteStores(in.context.offsiteStore, in.clock);
    } catch (const std::exception& e) {
      offsiteUnreadable_ = true;
      services_.objectStore =
          FailingStores(app_msg::kOffsiteSettingsUnreadable + std::string(e.what()));
    }
  }

  const BackupServices& services() const override { return services_; }

  void CompleteConfig(BackupConfig& config) const override {
    config.offsite = OffsiteForRun(offsite_, MachineName(), config.keepCount);
    if (offsiteUnreadable_) config.offsite.enabled = true;
  }

 private:
  SqliteBackupRecordsFactory records_;
  CopyMarker marker_;
  BackupServices services_;
  OffsiteSettings offsite_;
  bool offsiteUnreadable_ = false;  // the store then fails every archive with the reason
};

}  // namespace

std::unique_ptr<RunServices> ComposeBackupRun(const BackupRunInputs& inputs) {
  return std::make_unique<ComposedRun>(inputs);
}

RestoreServices ComposeRestore(const std::string& appFolder, const MachineContext& context,
                               const SqlServerFactory& sqlServer, ProgressListener progress) {
  const CopyMarker marker = CopyMarker::For(MachineName(), appFolder);
  RestoreServices s;
  s.applicationFolder = appFolder;
  s.openSettings = [appFolder] { return std::make_unique<SettingsDatabase>(appFolder); };
  s.makeFileSystems = [port = context.smbPort, marker] {
    return std::make_unique<LocalAndSmbFileSystems>(port, kDefaultSmbTimeout, marker,
                                                    AfterTimeout::kFailAtOnce);
  };
  s.sqlServer = &sqlServer;
  s.archiver = ChooseArchiver(context.executableFolder, context.searchPath);
  s.marker = marker;
  s.clock = std::make_shared<SystemClock>();
  s.progress = std::move(progress);
  s.offsiteStore = ChooseOffsiteStores(context.offsiteStore);
  return s;
}

std::unique_ptr<SqlServerFactory> MakeSqlServerFactory(const std::string& standinFolder,
                                                       const std::string& host,
                                                       const std::string& port) {
  if (!standinFolder.empty()) return std::make_unique<StandinSqlServerFactory>(standinFolder);
  return std::make_unique<OdbcSqlServerFactory>(FreeTdsServerFrom(host, port));
}

}  // namespace veltora
