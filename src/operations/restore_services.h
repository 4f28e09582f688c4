// What the catalogue, the restore and verify are given by the front end that
// runs them: the command line, the backup log window or the agent.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/clock.h"
#include "engine/archiver.h"
#include "engine/progress.h"
#include "files/run_file_systems.h"
#include "files/temp_names.h"
#include "offsite/object_store.h"
#include "settings/settings_database.h"
#include "sqlserver/sql_server_connection.h"

namespace veltora {

struct RestoreServices {
  std::string applicationFolder;
  // A fresh connection to the folder's settings database; throws when it
  // cannot be opened.
  std::function<std::unique_ptr<SettingsDatabase>()> openSettings;
  // Fresh file systems for one restore (local folders and the share).
  std::function<std::unique_ptr<RunFileSystems>()> makeFileSystems;
  const SqlServerFactory* sqlServer = nullptr;
  std::optional<Archiver> archiver;
  CopyMarker marker;
  std::shared_ptr<const Clock> clock;
  ProgressListener progress;
  // Restoring over an account set's own database needs a fresh backup of it
  // first: makes one and answers whether it completed (the reason when not).
  std::function<bool(const std::string& accountSet, std::string& reason)> backUpFirst;
  // Opens the off-site bucket with the stored off-site settings; empty: the
  // off-site copies are not looked at, whatever the settings say.
  ObjectStoreFactory offsiteStore;
};

}  // namespace veltora
