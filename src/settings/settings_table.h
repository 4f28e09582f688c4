// The settings row: table bakset, exactly one row, every update written
// without a WHERE.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/date_time.h"
#include "settings/account_list.h"
#include "settings/settings_database.h"

namespace veltora {

// The settings row in the program's words; the stored column of each member
// stands beside it. Reading turns a NULL text into "", a NULL number into 0
// and a NULL yes/no into false; a number beyond the range of int reads as the
// nearest int. Values are as stored: the loader puts them back into their
// ranges.
struct SettingsRow {
  int edition = 0;               // softvernum: edition index 0..3
  std::string accountFolder;     // accountDir
  std::string sqlUser;           // sqluser
  std::string sqlPassword;       // sqlpwd
  std::string serverUser;        // localuser
  std::string serverPassword;    // localpwd
  std::string shareUser;         // remoteuser
  std::string sharePassword;     // remotepwd
  bool localBackup = false;      // localbak
  bool shareBackup = false;      // remotebak
  std::string localFolder;       // localDir
  std::string shareFolder;       // remoteDir
  int keepCount = 0;             // bakfilenum: backups to keep, 0 = no limit
  std::string compressionLevel;  // rarlevel
  std::string backupTime;        // baktime: time of day "hh:mm:ss"
  int connectTimeout = 0;        // conout
  int commandTimeout = 0;        // sqlout
  int daysBetweenBackups = 0;    // btwdays
  bool guardSqlServer = false;   // safecheck
  std::string archivePassword;   // rarpwd
  // The last scheduled start; empty while none has been recorded (or when the
  // stored text is not a date-time).
  std::optional<DateTime> lastBackupTime;  // lastbakday

  friend bool operator==(const SettingsRow&, const SettingsRow&) = default;
};

class SettingsTable {
 public:
  explicit SettingsTable(const SettingsDatabase& db) : connection_(db), db_(db.Handle()) {}

  // The settings row. Throws when the table has no row.
  SettingsRow Load() const;
  // Writes every settings column of values except rarpwd and lastbakday;
  // rarpwd only when a new archive password was accepted. Throws when the
  // settings row is missing, rather than reporting a save that stored nothing.
  void Save(const SettingsRow& values,
            std::optional<std::string_view> newArchivePassword = std::nullopt);
  // The save of the main window: the account list rewritten and the settings
  // row written in one transaction, so that a failure of either leaves both
  // as they were.
  void SaveWithAccountList(const std::vector<AccountListRow>& rows, const SettingsRow& values,
                           std::optional<std::string_view> newArchivePassword = std::nullopt);
  void UpdateArchivePassword(std::string_view password);
  // lastbakday = now(), the connection clock's local time.
  void UpdateLastBackupDay();

 private:
  const SettingsDatabase& connection_;
  sqlite3* db_;
};

}  // namespace veltora
