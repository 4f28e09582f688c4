// The backup table: baklog, newest row with the highest id. What each kind of
// row holds is written here and read back here (KindOfBackupRow), so the
// readers never compare a row with the texts it was written with.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/settings_database.h"

namespace veltora {

struct BackupTableRow {
  std::int64_t id = 0;
  std::string accountSet;         // accountname
  std::string file;               // localbakfile
  std::string archivePassword;    // rarpwd
  std::optional<bool> succeeded;  // baksuccess: empty in remote-copy rows
  std::string remark;             // bz
  std::string backupTime;         // baktime: "yyyy-mm-dd hh:mm:ss", local time of the insert
};

// What a row records, by the insert that wrote it.
enum class BackupRowKind {
  kLocalResult,     // InsertLocalResult: one account set's backup in the local folder
  kArchiveFailure,  // a local result whose file is the archiver's failure text
  kFolderFailure,   // InsertFolderFailure: a whole folder failed
  kShareCopy,       // InsertRemoteCopy
  kShareFailure,    // InsertRemoteFailure: nothing reached the share
  kOffsiteCopy,     // InsertOffsiteCopy
  kOffsiteFailure,  // InsertOffsiteFailure
};
// Told by the remark (and a failed local result by its file text); a row
// without an account and marked failed is a folder's failure.
BackupRowKind KindOfBackupRow(const BackupTableRow& row);

class BackupTable {
 public:
  explicit BackupTable(const SettingsDatabase& db) : db_(db.Handle()) {}

  // baktime and id are filled by the database.
  // A whole folder failed: localbakfile = reason, baksuccess = false, bz = remark.
  void InsertFolderFailure(std::string_view reason, std::string_view remark);
  // One account set's local result.
  void InsertLocalResult(std::string_view account, std::string_view localFile,
                         std::string_view password, bool succeeded);
  // One backup copied to the share: bz "远程备份", baksuccess NULL.
  void InsertRemoteCopy(std::string_view account, std::string_view remoteFile,
                        std::string_view password);
  // Nothing reached the share: localbakfile = remoteFolder + "远程备份失败",
  // bz "具体原因请查看程序运行日志文件".
  void InsertRemoteFailure(std::string_view remoteFolder);
  // One archive stored off-site: localbakfile its URL, bz "异地备份",
  // baksuccess NULL.
  void InsertOffsiteCopy(std::string_view account, std::string_view url, std::string_view password);
  // One archive that did not reach the bucket: baksuccess false, bz
  // "异地备份失败：" + reason.
  void InsertOffsiteFailure(std::string_view account, std::string_view url,
                            std::string_view reason);

  // Keeps the rows whose id is at least the highest id minus 2000; answers
  // how many rows were deleted. An empty table loses nothing.
  std::int64_t Trim();
  // Newest first; at most limit rows, every row when limit is negative.
  std::vector<BackupTableRow> List(int limit = -1) const;
  // What the rows name directly in folder (localbakfile is the folder,
  // exactly as given, then a name without separator): the backups made before
  // the archive catalogue, without their extension.
  std::vector<std::string> NamesIn(std::string_view folder) const;

 private:
  sqlite3* db_;
};

}  // namespace veltora
