#include "engine/manifest_files.h"

#include <vector>

#include "base/account_set.h"
#include "base/backup_name.h"
#include "base/owner_only_file.h"
#include "base/path.h"
#include "engine/messages.h"
#include "files/file_ops.h"
#include "offsite/object_store.h"

namespace veltora {

namespace msg = engine_msg;

namespace {

// Whether the catalogue folder of `folder` is a symbolic link: a backup
// folder others may write could point it anywhere, and nothing is written or
// deleted through a name this agent did not make.
bool CatalogueIsLink(const FileSystemRouter& fs, const std::string& folder) {
  std::vector<FolderEntry> entries;
  const std::string top = WithoutTrailingSeparators(folder);
  if (!fs.For(top).ReadFolder(top, entries)) return false;
  for (const FolderEntry& e : entries)
    if (e.name == kCatalogueFolderName) return e.isLink;
  return false;
}

// The archive password keys the manifests only where an archive carries it.
std::string KeyPassword(const BackupConfig& c) {
  return c.compressionLevel == 0 ? std::string() : c.archivePassword;
}

}  // namespace

ManifestFiles::ManifestFiles(const BackupConfig& config, std::string extension, const Clock& clock,
                             const ManifestOrigin& origin)
    : config_(config),
      extension_(std::move(extension)),
      clock_(clock),
      origin_(origin),
      identity_(ApplicationFolderIdentity(origin.applicationFolder)) {}

std::string ManifestFiles::TextOf(const LocalResult& result) const {
  if (!writer_) writer_.emplace(KeyPassword(config_), identity_);
  return writer_->Write(ManifestOf(result));
}

BackupManifest ManifestFiles::ManifestOf(const LocalResult& r) const {
  BackupManifest m;
  m.accountSet = IsSqlEdition(config_.edition) ? r.account : NameInFolder(r.account);
  m.edition = config_.edition;
  m.stamp = r.backupName.size() >= kBackupStampLength
                ? r.backupName.substr(r.backupName.size() - kBackupStampLength)
                : std::string();
  m.made = IsoUtc(clock_.Now());
  m.machine = origin_.machine;
  m.applicationFolder = identity_;
  m.version = origin_.version;
  if (r.digests) {
    m.backupName = r.digests->contentName;
    m.backupBytes = r.digests->contentBytes;
    m.backupSha256 = r.digests->contentSha256;
    m.archiveBytes = r.digests->archiveBytes;
    m.archiveSha256 = r.digests->archiveSha256;
  }
  m.archiveName = r.backupName + extension_;
  m.encrypted = !KeyPassword(config_).empty();
  return m;
}

std::string ManifestFiles::CatalogueFolderOf(const std::string& folder) {
  return WithTrailingSeparator(WithTrailingSeparator(folder) + kCatalogueFolderName);
}

std::string ManifestFiles::PathOf(const std::string& folder, const std::string& archiveName) {
  return CatalogueFolderOf(folder) + ManifestNameOf(archiveName);
}

std::string ManifestFiles::KeyOf(const std::string& prefix, const std::string& archiveName) {
  return prefix + kCatalogueFolderName + "/" + ManifestNameOf(archiveName);
}

std::optional<std::string> ManifestFiles::Write(const FileSystemRouter& fs,
                                                const std::string& folder,
                                                const LocalResult& result) const {
  const std::string catalogue = CatalogueFolderOf(folder);
  FileSystem& target = fs.For(catalogue);
  if (CatalogueIsLink(fs, folder)) return std::string(msg::kManifestFolderIsLink);
  if (!target.IsFolder(WithoutTrailingSeparators(catalogue))) {
    const FileOutcome made = target.MakeFolder(WithoutTrailingSeparators(catalogue));
    // Another run may have made it in the meantime.
    if (!made && !target.IsFolder(WithoutTrailingSeparators(catalogue)))
      return std::string(msg::kManifestFolderNotMade) + "：" + made.error;
  }
  const std::string name = ManifestNameOf(result.backupName + extension_);
  std::string text;
  try {
    text = TextOf(result);
  } catch (const std::exception& e) {
    return std::string(e.what());
  }
  if (!result.digests) return std::string(msg::kManifestNoDigests);
  const std::string scratch =
      JoinPath(origin_.scratchFolder, TemporaryCopyName(origin_.marker, name));
  if (!WriteOwnerOnlyFile(scratch, text)) return std::string(msg::kManifestTemporaryNotWritten);
  const FileOutcome copied = target.CopyFromLocal(scratch, catalogue + name, true, {});
  ForceDeleteFile(fs, scratch);
  if (!copied) return copied.error;
  return std::nullopt;
}

std::optional<std::string> ManifestFiles::Delete(const FileSystemRouter& fs,
                                                 const std::string& folder,
                                                 const std::string& archiveName) {
  const std::string path = PathOf(folder, archiveName);
  if (!FileExists(fs, path)) return std::nullopt;
  if (CatalogueIsLink(fs, folder)) return std::string(msg::kManifestFolderIsLink);
  const FileOutcome deleted = ForceDeleteFile(fs, path);
  if (!deleted) return deleted.error;
  return std::nullopt;
}

}  // namespace veltora
