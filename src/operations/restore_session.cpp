#include "operations/restore_session.h"

#include <filesystem>
#include <stdexcept>

#include "base/fs_path.h"
#include "base/path.h"
#include "base/text.h"
#include "engine/backup_extraction.h"
#include "engine/backup_job.h"
#include "files/file_ops.h"
#include "operations/messages.h"

namespace veltora {

namespace msg = op_msg;

std::vector<SourceCopy> CopiesOf(const RestorableBackup& b, const RestoreSources& sources) {
  std::vector<SourceCopy> copies;
  auto add = [&](const std::unique_ptr<BackupSource>& source, const std::string& location,
                 const std::string& key, const std::string& version) {
    if (location.empty() || !source) return;
    copies.push_back({source.get(), {b.fileName, location, key, version, b.bytes}});
  };
  add(sources.local, b.localPath, {}, {});
  add(sources.share, b.sharePath, {}, {});
  add(sources.offsite, b.offsiteKey.empty() ? std::string() : b.offsiteUrl, b.offsiteKey,
      b.offsiteVersion);
  return copies;
}

WorkFolder::WorkFolder(const std::string& parent, const CopyMarker& marker) {
  const std::string path = JoinPath(parent, TemporaryCopyName(marker, "restore"));
  std::string reason;
  if (MakePrivateFolder(path, reason))
    path_ = path;
  else
    reason_ = reason;
}

WorkFolder::~WorkFolder() {
  if (path_.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(PathFromUtf8(path_), ignored);
}

std::string PrivateFolder(const RestoreServices& s) {
  const std::string folder = JoinPath(s.applicationFolder, kPrivateFolderName);
  std::string reason;
  return MakePrivateFolder(folder, reason) ? folder : std::string();
}

std::optional<std::string> TakeOut(const RestoreServices& s, const RestorableBackup& b,
                                   const SourceCopy& copy, const std::string& password,
                                   const std::string& work, const std::string& target) {
  std::string archive;
  const auto inPlace = copy.source->InPlace(copy.archive);
  if (inPlace) {
    archive = *inPlace;
  } else {
    archive = JoinPath(work, b.fileName);
    if (auto failed = copy.source->Fetch(copy.archive, archive, s.progress)) return failed;
  }
  // A manifest's backup: the archive is the one it describes before anything
  // is taken out of it.
  if (b.fromManifest && b.digests) {
    const auto digest = DigestOfLocalFile(archive);
    std::optional<std::string> refused;
    if (!digest)
      refused = msg::kRestoreArchiveUnreadable;
    else if (digest->bytes != b.digests->archiveBytes ||
             !EqualsIgnoreAsciiCase(digest->sha256, b.digests->archiveSha256))
      refused = msg::kRestoreArchiveDigestMismatch;
    if (refused) {
      if (!inPlace) ForceDeleteFile(archive);
      return refused;
    }
  }
  const ExtractionOutcome out =
      ExtractBackup(s.archiver, archive, password, target, b.digests, s.progress);
  if (!inPlace) ForceDeleteFile(archive);
  if (!out) return out.reason;
  return std::nullopt;
}

std::optional<std::string> TakeOutFromAny(const RestoreServices& s, const RestorableBackup& b,
                                          const std::vector<SourceCopy>& copies,
                                          const std::string& password, const std::string& work,
                                          const std::string& target, LineLog& log) {
  std::string reasons;
  for (const SourceCopy& copy : copies) {
    const std::string side = ArchiveSideName(copy.source->Side());
    log.Append(msg::kRestoreTaking + side + msg::kRestoreColon + copy.archive.location);
    const auto failed = TakeOut(s, b, copy, password, work, target);
    if (!failed) {
      if (!b.digests) log.Append(msg::kRestoreNoDigest);
      return std::nullopt;
    }
    log.Append(side + msg::kRestoreSourceFailed + *failed);
    reasons += (reasons.empty() ? "" : "；") + side + msg::kRestoreColon + *failed;
  }
  return reasons;
}

std::unique_ptr<SqlServerConnection> ConnectToMaster(const RestoreServices& s,
                                                     const RestoreSettings& settings,
                                                     std::optional<SqlServerVersion>& version) {
  if (s.sqlServer == nullptr) throw std::runtime_error(msg::kRestoreNoSqlServer);
  auto sql =
      s.sqlServer->Create(SqlTimeouts{settings.row.connectTimeout, settings.row.commandTimeout});
  sql->Connect(settings.row.sqlUser, settings.row.sqlPassword, "master");
  version = AskServerVersion(*sql);
  return sql;
}

}  // namespace veltora
