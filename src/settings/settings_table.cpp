#include "settings/settings_table.h"

#include <stdexcept>

#include "settings/sqlite_support.h"

namespace veltora {
namespace {

using sqlite::Statement;

// Every settings column but lastbakday; rarpwd only when a new password is
// given. Throws when the row is missing, rather than reporting a save that
// stored nothing.
void WriteSettingsRow(sqlite3* db, const SettingsRow& values,
                      std::optional<std::string_view> newArchivePassword) {
  std::string sql =
      "update bakset set softvernum=?,accountDir=?,sqluser=?,sqlpwd=?,localuser=?,localpwd=?,"
      "remoteuser=?,remotepwd=?,localbak=?,remotebak=?,localDir=?,remoteDir=?,bakfilenum=?,"
      "rarlevel=?,baktime=?,conout=?,sqlout=?,btwdays=?,safecheck=?";
  if (newArchivePassword) sql += ",rarpwd=?";
  Statement s(db, sql);
  s.Bind(1, values.edition)
      .Bind(2, values.accountFolder)
      .Bind(3, values.sqlUser)
      .Bind(4, values.sqlPassword)
      .Bind(5, values.serverUser)
      .Bind(6, values.serverPassword)
      .Bind(7, values.shareUser)
      .Bind(8, values.sharePassword)
      .Bind(9, values.localBackup)
      .Bind(10, values.shareBackup)
      .Bind(11, values.localFolder)
      .Bind(12, values.shareFolder)
      .Bind(13, values.keepCount)
      .Bind(14, values.compressionLevel)
      .Bind(15, values.backupTime)
      .Bind(16, values.connectTimeout)
      .Bind(17, values.commandTimeout)
      .Bind(18, values.daysBetweenBackups)
      .Bind(19, values.guardSqlServer);
  if (newArchivePassword) s.Bind(20, *newArchivePassword);
  s.Run();
  if (sqlite3_changes(db) == 0) throw std::runtime_error("the settings table bakset has no row");
}

}  // namespace

SettingsRow SettingsTable::Load() const {
  Statement s(db_,
              "select softvernum, accountdir, sqluser, sqlpwd, localuser, localpwd, remoteuser, "
              "remotepwd, localbak, remotebak, localdir, remotedir, bakfilenum, rarlevel, baktime, "
              "conout, sqlout, btwdays, safecheck, rarpwd, lastbakday from bakset limit 1");
  if (!s.Step()) throw std::runtime_error("the settings table bakset has no row");
  SettingsRow row;
  row.edition = s.SaturatedInt(0);
  row.accountFolder = s.Text(1);
  row.sqlUser = s.Text(2);
  row.sqlPassword = s.Text(3);
  row.serverUser = s.Text(4);
  row.serverPassword = s.Text(5);
  row.shareUser = s.Text(6);
  row.sharePassword = s.Text(7);
  row.localBackup = s.Bool(8);
  row.shareBackup = s.Bool(9);
  row.localFolder = s.Text(10);
  row.shareFolder = s.Text(11);
  row.keepCount = s.SaturatedInt(12);
  row.compressionLevel = s.Text(13);
  row.backupTime = s.Text(14);
  row.connectTimeout = s.SaturatedInt(15);
  row.commandTimeout = s.SaturatedInt(16);
  row.daysBetweenBackups = s.SaturatedInt(17);
  row.guardSqlServer = s.Bool(18);
  row.archivePassword = s.Text(19);
  if (!s.IsNull(20)) {
    LocalTime t;
    if (ParseDateTime(s.Text(20), t)) row.lastBackupTime = ToDateTime(t);
  }
  return row;
}

void SettingsTable::Save(const SettingsRow& values,
                         std::optional<std::string_view> newArchivePassword) {
  WriteSettingsRow(db_, values, newArchivePassword);
}

void SettingsTable::SaveWithAccountList(const std::vector<AccountListRow>& rows,
                                        const SettingsRow& values,
                                        std::optional<std::string_view> newArchivePassword) {
  sqlite::InTransaction(db_, [&] {
    AccountList(connection_).ReplaceInTransaction(rows);
    WriteSettingsRow(db_, values, newArchivePassword);
  });
}

void SettingsTable::UpdateArchivePassword(std::string_view password) {
  Statement s(db_, "update bakset set rarpwd=?");
  s.Bind(1, password);
  s.Run();
}

void SettingsTable::UpdateLastBackupDay() {
  Statement(db_, "update bakset set lastbakday=now()").Run();
}

}  // namespace veltora
