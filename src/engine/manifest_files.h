// Where the job puts the manifests of a run's verified archives on each side
// and how it removes them with their archives: in the catalogue folder of the
// local folder and of the share folder, and under prefix + the catalogue
// folder's name in the bucket (backup_manifest.h says what a manifest holds).
#pragma once

#include <optional>
#include <string>

#include "base/clock.h"
#include "engine/backup_config.h"
#include "engine/backup_manifest.h"
#include "engine/local_result.h"
#include "files/file_system.h"
#include "files/temp_names.h"

namespace veltora {

// What every manifest of a run shares besides its archive.
struct ManifestOrigin {
  std::string machine;
  std::string applicationFolder;  // the folder's path; the manifest holds its identity
  std::string version;
  // An existing local folder of this agent where a manifest is written before
  // it is copied to its side, and the marker of its temporary names.
  std::string scratchFolder;
  CopyMarker marker;
};

class ManifestFiles {
 public:
  // `extension` is the run's archive extension with its dot. The key is
  // derived from the archive password once for the run, with the first
  // manifest.
  ManifestFiles(const BackupConfig& config, std::string extension, const Clock& clock,
                const ManifestOrigin& origin);

  // The manifest of one of the run's backups whose digests are known.
  BackupManifest ManifestOf(const LocalResult& result) const;
  std::string TextOf(const LocalResult& result) const;

  // The catalogue folder of a folder (with its trailing separator), with its
  // own trailing separator.
  static std::string CatalogueFolderOf(const std::string& folder);
  // The path of an archive's manifest for a folder with its trailing separator.
  static std::string PathOf(const std::string& folder, const std::string& archiveName);
  // The bucket key of an archive's manifest under `prefix`.
  static std::string KeyOf(const std::string& prefix, const std::string& archiveName);

  // Writes the result's manifest into the catalogue folder of `folder` (the
  // local folder or the share's, with its trailing separator), making the
  // catalogue folder when missing. The text is written in the scratch folder
  // and copied to a temporary name beside its target, which takes its name
  // once whole. Nothing on success, else the reason.
  std::optional<std::string> Write(const FileSystemRouter& fs, const std::string& folder,
                                   const LocalResult& result) const;

  // Deletes the manifest of `archiveName` in the catalogue folder of
  // `folder`; one that is not there is no failure. Nothing on success, else
  // the reason.
  static std::optional<std::string> Delete(const FileSystemRouter& fs, const std::string& folder,
                                           const std::string& archiveName);

 private:
  const BackupConfig& config_;
  std::string extension_;
  const Clock& clock_;
  ManifestOrigin origin_;
  std::string identity_;
  mutable std::optional<ManifestWriter> writer_;
};

}  // namespace veltora
