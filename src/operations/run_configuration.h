// What a run works on, from what is stored: the settings row, the account
// sets listed for it, and the off-site side's settings. The agent, the
// command line and the window's runs all get their configuration here, so a
// run started from any of them backs up the same way.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/account_set.h"
#include "engine/backup_config.h"
#include "operations/backup_runner.h"
#include "settings/settings_database.h"
#include "settings/settings_table.h"

namespace veltora {

// Opens the application folder's settings database, a fresh connection each
// time; throws when it cannot be opened.
class SettingsSource {
 public:
  virtual ~SettingsSource() = default;
  virtual std::unique_ptr<SettingsDatabase> Open() const = 0;
};

// The run's configuration from the stored row and the account-set list made
// for it, as the window would hold them once loaded: the numbers put back into
// their fields' ranges, the level name as its index (3 when unknown), the
// edition 0 when out of range, the ticked names in list order. The off-site
// side is not part of it (AddStoredOffsite).
BackupConfig RunConfiguration(const SettingsRow& row, std::vector<AccountSetEntry> accountSets);

// Adds the stored off-site settings as a run uses them (the machine's prefix,
// the local keep count for an unset one). Settings that cannot be read switch
// the side on with the reason in `offsiteUnreadable`: the run's store then
// fails every archive with it, and the run is never complete without its side.
void AddStoredOffsite(BackupConfig& config, const SettingsSource& settings);

// The runner every front end starts its runs through: the configuration it is
// given, completed with the off-site side as stored at the start.
class ConfiguredRunner final : public BackupRunner {
 public:
  ConfiguredRunner(BackupRunner& runner, const SettingsSource& settings)
      : runner_(runner), settings_(settings) {}

  StartOutcome Start(const BackupConfig& config, AfterRun afterRun = {}) override;
  std::string StartFailure() const override { return runner_.StartFailure(); }

 private:
  BackupRunner& runner_;
  const SettingsSource& settings_;
};

}  // namespace veltora
