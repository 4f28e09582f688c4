#include "operations/run_configuration.h"

#include <algorithm>
#include <exception>
#include <iterator>
#include <utility>

#include "accounts/account_sets.h"
#include "app/backup_configuration.h"
#include "app/messages.h"
#include "base/text.h"
#include "files/folder_listing.h"
#include "settings/offsite_settings_table.h"

namespace veltora {

BackupConfig RunConfiguration(const SettingsRow& row, std::vector<AccountSetEntry> accountSets) {
  BackupConfig c;
  c.caption = app_msg::kWindowCaption;
  c.edition = row.edition >= 0 && row.edition < kEditionCount ? row.edition : 0;
  c.accountSets = std::move(accountSets);
  // The file editions open their sets where the trimmed folder names them;
  // the SQL editions never look at the folder.
  c.accountFolder = IsSqlEdition(c.edition) ? row.accountFolder : Trim(row.accountFolder);
  c.localBackup = row.localBackup;
  c.remoteBackup = row.shareBackup;
  c.localFolder = row.localFolder;
  c.remoteFolder = row.shareFolder;
  // Only the SQL editions log in to SQL Server.
  if (IsSqlEdition(c.edition)) {
    c.sqlUser = Trim(row.sqlUser);
    c.sqlPassword = row.sqlPassword;
  }
  c.remoteUser = row.shareUser;
  c.remotePassword = row.sharePassword;
  c.keepCount = std::clamp(row.keepCount, 0, kKeepCountMax);
  c.compressionLevel = CompressionLevelFromName(row.compressionLevel);
  c.archivePassword = row.archivePassword;
  c.timeouts.connectSeconds =
      std::clamp(row.connectTimeout, kConnectTimeoutMin, kConnectTimeoutMax);
  c.timeouts.commandSeconds =
      std::clamp(row.commandTimeout, kCommandTimeoutMin, kCommandTimeoutMax);
  // The names themselves, not a joined text: a name may hold any separator.
  for (const AccountSetEntry& entry : c.accountSets)
    if (entry.ticked && !entry.name.empty()) c.selectedAccountSets.push_back(entry.name);
  return c;
}

void AddStoredOffsite(BackupConfig& config, const SettingsSource& settings) {
  config.offsiteUnreadable.clear();
  OffsiteSettings stored;
  try {
    stored = OffsiteSettingsTable(*settings.Open()).Load();
  } catch (const std::exception& e) {
    config.offsiteUnreadable = app_msg::kOffsiteSettingsUnreadable + std::string(e.what());
  }
  config.offsite = OffsiteForRun(stored, MachineName(), config.keepCount);
  if (!config.offsiteUnreadable.empty()) config.offsite.enabled = true;
}

StartOutcome ConfiguredRunner::Start(const BackupConfig& config, AfterRun afterRun) {
  BackupConfig completed = config;
  AddStoredOffsite(completed, settings_);
  return runner_.Start(completed, std::move(afterRun));
}

}  // namespace veltora
