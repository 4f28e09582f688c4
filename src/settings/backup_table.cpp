#include "settings/backup_table.h"

#include <algorithm>

#include "base/text.h"
#include "engine/messages.h"
#include "settings/messages.h"
#include "settings/sqlite_support.h"

namespace veltora {

using sqlite::Statement;

BackupRowKind KindOfBackupRow(const BackupTableRow& row) {
  namespace m = settings_messages;
  if (row.remark == m::kRemoteCopyRemark) return BackupRowKind::kShareCopy;
  if (row.remark == m::kRemoteFailureRemark) return BackupRowKind::kShareFailure;
  if (row.remark == m::kOffsiteCopyRemark) return BackupRowKind::kOffsiteCopy;
  if (StartsWith(row.remark, m::kOffsiteFailureRemark)) return BackupRowKind::kOffsiteFailure;
  if (row.succeeded == false) {
    if (row.accountSet.empty()) return BackupRowKind::kFolderFailure;
    if (StartsWith(row.file, engine_msg::kArchiveFailedRowPrefix))
      return BackupRowKind::kArchiveFailure;
  }
  return BackupRowKind::kLocalResult;
}

void BackupTable::InsertFolderFailure(std::string_view reason, std::string_view remark) {
  Statement s(db_, "insert into baklog(localbakfile,baksuccess,bz) values(?,False,?)");
  s.Bind(1, reason).Bind(2, remark);
  s.Run();
}

void BackupTable::InsertLocalResult(std::string_view account, std::string_view localFile,
                                    std::string_view password, bool succeeded) {
  Statement s(db_,
              "insert into baklog(accountname,localbakfile,rarpwd,baksuccess) values(?,?,?,?)");
  s.Bind(1, account).Bind(2, localFile).Bind(3, password).Bind(4, succeeded);
  s.Run();
}

void BackupTable::InsertRemoteCopy(std::string_view account, std::string_view remoteFile,
                                   std::string_view password) {
  Statement s(db_, "insert into baklog(accountname,localbakfile,bz,rarpwd) values(?,?,?,?)");
  s.Bind(1, account)
      .Bind(2, remoteFile)
      .Bind(3, settings_messages::kRemoteCopyRemark)
      .Bind(4, password);
  s.Run();
}

void BackupTable::InsertRemoteFailure(std::string_view remoteFolder) {
  // The folder is a bound value, so a quote in it can neither break nor
  // extend the statement.
  Statement s(db_, "insert into baklog(localbakfile,bz) values(?,?)");
  s.Bind(1, std::string(remoteFolder) + settings_messages::kRemoteFailureSuffix)
      .Bind(2, settings_messages::kRemoteFailureRemark);
  s.Run();
}

void BackupTable::InsertOffsiteCopy(std::string_view account, std::string_view url,
                                    std::string_view password) {
  Statement s(db_, "insert into baklog(accountname,localbakfile,bz,rarpwd) values(?,?,?,?)");
  s.Bind(1, account).Bind(2, url).Bind(3, settings_messages::kOffsiteCopyRemark).Bind(4, password);
  s.Run();
}

void BackupTable::InsertOffsiteFailure(std::string_view account, std::string_view url,
                                       std::string_view reason) {
  Statement s(db_, "insert into baklog(accountname,localbakfile,baksuccess,bz) values(?,?,?,?)");
  s.Bind(1, account)
      .Bind(2, url)
      .Bind(3, false)
      .Bind(4, std::string(settings_messages::kOffsiteFailureRemark) + std::string(reason));
  s.Run();
}

std::int64_t BackupTable::Trim() {
  std::int64_t highest = 0;
  {
    Statement s(db_, "select max(id) from baklog");
    if (s.Step()) highest = s.Int64(0);  // an empty table gives NULL, read as 0
  }
  // The subtraction stays in SQL as the statement has always had it.
  Statement s(db_, "delete from baklog where id<?-2000");
  s.Bind(1, highest);
  s.Run();
  return sqlite3_changes64(db_);
}

std::vector<BackupTableRow> BackupTable::List(int limit) const {
  Statement s(db_,
              "select id,accountname,localbakfile,rarpwd,baksuccess,bz,baktime from baklog "
              "order by id desc limit ?");
  s.Bind(1, limit);
  std::vector<BackupTableRow> rows;
  while (s.Step()) {
    BackupTableRow row;
    row.id = s.Int64(0);
    row.accountSet = s.Text(1);
    row.file = s.Text(2);
    row.archivePassword = s.Text(3);
    if (!s.IsNull(4)) row.succeeded = s.Bool(4);
    row.remark = s.Text(5);
    row.backupTime = s.Text(6);
    rows.push_back(std::move(row));
  }
  return rows;
}

std::vector<std::string> BackupTable::NamesIn(std::string_view folder) const {
  std::vector<std::string> names;
  if (folder.empty()) return names;
  // instr finds the folder as text, so no character of it acts as a pattern.
  Statement s(db_, "select distinct localbakfile from baklog where instr(localbakfile,?)=1");
  s.Bind(1, folder);
  while (s.Step()) {
    const std::string file = s.Text(0);
    const std::string rest = file.substr(std::min(folder.size(), file.size()));
    if (file.compare(0, folder.size(), folder) == 0 && !rest.empty() &&
        rest.find_first_of("/\\") == std::string::npos)
      names.push_back(rest);
  }
  return names;
}

}  // namespace veltora
