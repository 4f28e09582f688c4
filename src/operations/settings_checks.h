// A save of the settings: the values as typed (a draft), the checks it passes
// in their fixed order and with their texts, and the write. One owner for the
// window's "保存设置" and the command line's `settings set`; no view: the
// window fills a draft from its fields and shows the refusals in its boxes,
// the command line fills it from the stored row and prints them.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/account_set.h"
#include "operations/run_configuration.h"
#include "settings/settings_database.h"
#include "settings/settings_table.h"
#include "sqlserver/sql_server_connection.h"

namespace veltora {

// The field a refusal concerns, where the window puts the cursor.
enum class SettingsField {
  kAccountFolder,
  kSqlUser,
  kSqlPassword,
  kServerUser,
  kServerPassword,
  kShareUser,
  kSharePassword,
  kLocalFolder,
  kShareFolder,
  kConnectTimeout,
  kCommandTimeout,
  kBackupTime,
  kKeepCount,
  kOldArchivePassword,
  kNewArchivePassword,
  kConfirmArchivePassword,
};

// The archive-password group when it is ticked: its three entries as typed.
struct ArchivePasswordEntries {
  std::string old;
  std::string replacement;
  std::string confirmation;
};

// The values about to be saved, as typed. The numbers stay text: a value that
// is no whole number is refused, never read as the nearest one. The checks
// trim the users and folders and write a valid time in its normal form here,
// as far as they get.
struct SettingsDraft {
  int edition = 0;
  std::string accountFolder;
  std::vector<AccountSetEntry> accountSets;
  std::string sqlUser;
  std::string sqlPassword;
  std::string serverUser;
  std::string serverPassword;
  std::string shareUser;
  std::string sharePassword;
  bool localBackup = false;
  bool shareBackup = false;
  std::string localFolder;
  std::string shareFolder;
  std::string connectTimeout;
  std::string commandTimeout;
  std::string backupTime;
  std::string keepCount;
  std::string daysBetweenBackups;
  // The index chosen in the level list; nothing when the list is empty.
  std::optional<int> compressionLevel;
  bool guardSqlServer = false;
  // The password in force, and the group's entries when it is ticked.
  std::string archivePassword;
  std::optional<ArchivePasswordEntries> passwordChange;
  bool backupRunning = false;
};

// What the checks ask of the machine.
class SettingsCheckPlaces {
 public:
  virtual ~SettingsCheckPlaces() = default;
  // Starts the SQL editions' server; records whatever goes wrong itself and
  // never throws: the trial connection tells.
  virtual void EnsureSqlServerRunning() = 0;
  // Folder checks that reach a share for a \\server\share path.
  virtual bool FolderExists(const std::string& folder) = 0;
  virtual bool IsFolderWritable(const std::string& folder) = 0;
  // The login tried against SQL Server's master database; false with the
  // driver's text in `error`.
  virtual bool TrialConnection(const std::string& user, const std::string& password,
                               const SqlTimeouts& timeouts, std::string& error) = 0;
  // Opens the share under the account; true when it can be used.
  virtual bool ConnectShare(const std::string& share, const std::string& user,
                            const std::string& password) = 0;
};

// One failed check with a text to show.
struct SettingsRefusal {
  std::string text;
  bool notice = false;  // an information box rather than a warning
  std::optional<SettingsField> field;
  bool select = false;  // the field's text selected as well as focused
  bool stop = true;     // false: the save goes on after the word
};

struct SettingsCheckOutcome {
  bool passed = false;
  // In the order the checks failed; when not passed, the last one stopped it.
  std::vector<SettingsRefusal> refusals;
  // The password group's new password (trimmed) once it passed its rules.
  std::optional<std::string> newArchivePassword;
  // The backup time passed its check (and stands in its normal form).
  bool backupTimeAccepted = false;
};

SettingsCheckOutcome CheckSettingsForSave(SettingsDraft& draft, SettingsCheckPlaces& places);

// The draft of the stored settings as the window shows them after loading:
// the numbers put into their ranges, the time in its normal form (a stored
// time that is no time gives `backupTimeBefore`), the SQL login only for the
// SQL editions.
SettingsDraft SettingsDraftOf(const SettingsRow& row, std::vector<AccountSetEntry> accountSets,
                              const std::string& backupTimeBefore);

// The row a draft stores: spin fields as the window's fields hold them (a
// whole number put into its range), the level's name (the standard level for
// none).
SettingsRow SettingsRowOf(const SettingsDraft& draft);

// Writes the ticked account sets and the settings row (with the new archive
// password, when one) in one transaction, so that a failure leaves both as
// they were. Nothing on success; otherwise the message to show.
std::optional<std::string> StoreSettings(const SettingsSource& settings, const SettingsDraft& draft,
                                         const std::optional<std::string>& newArchivePassword);

}  // namespace veltora
