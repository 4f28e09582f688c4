#include "settings/sqlite_backup_records.h"

#include <utility>

#include "settings/archive_catalogue.h"
#include "settings/backup_table.h"
#include "settings/side_keys.h"

namespace veltora {

SqliteBackupRecords::SqliteBackupRecords(std::string appFolder, std::shared_ptr<const Clock> clock,
                                         std::chrono::milliseconds busyTimeout)
    : appFolder_(std::move(appFolder)), clock_(std::move(clock)), busyTimeout_(busyTimeout) {}

void SqliteBackupRecords::Open() {
  if (!db_) db_.emplace(appFolder_, clock_, busyTimeout_);
}

void SqliteBackupRecords::Close() noexcept { db_.reset(); }

SettingsDatabase& SqliteBackupRecords::Db() {
  Open();
  return *db_;
}

void SqliteBackupRecords::InsertFolderFailure(std::string_view reason, std::string_view remark) {
  BackupTable(Db()).InsertFolderFailure(reason, remark);
}

void SqliteBackupRecords::InsertLocalResult(std::string_view account, std::string_view localFile,
                                            std::string_view password, bool succeeded) {
  BackupTable(Db()).InsertLocalResult(account, localFile, password, succeeded);
}

void SqliteBackupRecords::InsertRemoteCopy(std::string_view account, std::string_view remoteFile,
                                           std::string_view password) {
  BackupTable(Db()).InsertRemoteCopy(account, remoteFile, password);
}

void SqliteBackupRecords::InsertRemoteFailure(std::string_view remoteFolder) {
  BackupTable(Db()).InsertRemoteFailure(remoteFolder);
}

void SqliteBackupRecords::InsertOffsiteCopy(std::string_view account, std::string_view url,
                                            std::string_view password) {
  BackupTable(Db()).InsertOffsiteCopy(account, url, password);
}

void SqliteBackupRecords::InsertOffsiteFailure(std::string_view account, std::string_view url,
                                               std::string_view reason) {
  BackupTable(Db()).InsertOffsiteFailure(account, url, reason);
}

void SqliteBackupRecords::RecordOwnArchive(ArchiveSide side, std::string_view folder,
                                           std::string_view fileName, std::string_view stamp) {
  ArchiveCatalogue(Db()).Record(SideKey(side), folder, fileName, stamp);
}

void SqliteBackupRecords::ForgetOwnArchive(ArchiveSide side, std::string_view folder,
                                           std::string_view fileName) {
  ArchiveCatalogue(Db()).Forget(SideKey(side), folder, fileName);
}

OwnArchives SqliteBackupRecords::ListOwnArchives(ArchiveSide side, std::string_view folder) {
  OwnArchives own;
  for (auto& name : ArchiveCatalogue(Db()).ListFiles(SideKey(side), folder))
    own.files.insert(std::move(name));
  for (auto& name : BackupTable(Db()).NamesIn(folder)) own.earlier.insert(std::move(name));
  return own;
}

void SqliteBackupRecords::RecordDigests(ArchiveSide side, std::string_view folder,
                                        std::string_view fileName, std::string_view stamp,
                                        const BackupDigests& digests) {
  BackupDigestRow row;
  row.side = SideKey(side);
  row.folder = folder;
  row.fileName = fileName;
  row.stamp = stamp;
  row.contentName = digests.contentName;
  row.contentSha256 = digests.contentSha256;
  row.contentBytes = static_cast<std::int64_t>(digests.contentBytes);
  row.archiveSha256 = digests.archiveSha256;
  row.archiveBytes = static_cast<std::int64_t>(digests.archiveBytes);
  ArchiveCatalogue(Db()).RecordDigests(row);
}

void SqliteBackupRecords::MakeSpareCopyQuietly() noexcept {
  try {
    Db().MakeSpareCopy();
  } catch (const std::exception&) {
    // A missing spare copy costs nothing today; the next run tries again.
  }
}

SqliteBackupRecordsFactory::SqliteBackupRecordsFactory(std::string appFolder,
                                                       std::shared_ptr<const Clock> clock,
                                                       std::chrono::milliseconds busyTimeout)
    : appFolder_(std::move(appFolder)), clock_(std::move(clock)), busyTimeout_(busyTimeout) {}

std::unique_ptr<BackupRecords> SqliteBackupRecordsFactory::Create() const {
  return std::make_unique<SqliteBackupRecords>(appFolder_, clock_, busyTimeout_);
}

}  // namespace veltora
