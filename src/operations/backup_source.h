// Where a backup's archive is read from: the local backup folder, the share
// or the off-site bucket, behind one interface. A source lists the archives
// it holds, finds one by name, and makes one a file on this machine: read
// where it lies when 7-Zip can reach it there, fetched to a local path (with
// progress) when it cannot. Restore and verify try a backup's sources in the
// order local, share, bucket.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/line_log.h"
#include "engine/backup_records.h"
#include "engine/progress.h"
#include "files/file_system.h"
#include "offsite/object_store.h"
#include "offsite/offsite_settings.h"

namespace veltora {

// One archive as a source holds it.
struct SourceArchive {
  std::string fileName;
  std::string location;  // its path, or its object's address
  // The bucket's object: its key, and the version to fetch (empty: the
  // current one). Empty in a folder.
  std::string key;
  std::string version;
  std::uint64_t bytes = 0;  // 0 when the source does not tell
};

// One manifest found on a source, read into memory, and where the archive it
// describes would lie: the folder (or the bucket's key prefix) above its
// catalogue folder.
struct SourceManifest {
  std::string location;  // the manifest's path or address, for lines
  std::string text;
  std::string archivePlace;
};

class BackupSource {
 public:
  virtual ~BackupSource() = default;
  virtual ArchiveSide Side() const = 0;
  // Where the source is, as the backup records name it: a folder with its
  // trailing separator, or the address of the bucket's prefix.
  virtual const std::string& Where() const = 0;
  // Every archive directly in the source, in no particular order; empty when
  // it cannot be read.
  virtual std::vector<SourceArchive> List() = 0;
  // The archive of that name when the source holds it.
  virtual std::optional<SourceArchive> Find(const std::string& fileName) = 0;
  // The path 7-Zip can read the archive at where it lies; nothing when it
  // has to be fetched first.
  virtual std::optional<std::string> InPlace(const SourceArchive& archive) const = 0;
  // Copies the archive to `localPath`, a name nothing else uses, reporting the
  // bytes received to `progress` where the side has a stage for it. The
  // reason of a failure, in the user's words; no partial file is left then.
  virtual std::optional<std::string> Fetch(const SourceArchive& archive,
                                           const std::string& localPath,
                                           const ProgressListener& progress) = 0;
  // The manifests of the source's catalogue folder; a bucket under the
  // default prefix (one per machine) gives those under every machine's
  // prefix. Each is copied through `scratchFolder`, a private local folder.
  // A manifest that cannot be read is left out; `problem` says why a
  // catalogue folder could not be looked at (empty when it was or is absent).
  virtual std::vector<SourceManifest> Manifests(const std::string& scratchFolder,
                                                std::string& problem) = 0;
  // The archive of that name at a manifest's archivePlace when it lies there.
  virtual std::optional<SourceArchive> FindAt(const std::string& archivePlace,
                                              const std::string& fileName) = 0;
};

// A folder on this machine (the local backup folder, or a share folder that
// is not a share path) or a share folder already connected to. `folder` ends
// in a separator. The router must outlive the source.
std::unique_ptr<BackupSource> MakeFolderSource(ArchiveSide side, const FileSystemRouter& fs,
                                               std::string folder);

// The share folder, connected with the stored account when it is a share
// path (`log` hears the connection's failure lines). Nothing when the folder
// is empty, or when it cannot be reached: then `problem` says why.
std::unique_ptr<BackupSource> OpenShareSource(RunFileSystems& files, const std::string& folder,
                                              const std::string& user, const std::string& password,
                                              LineLog& log, std::string& problem);

// The off-site bucket under the job's prefix for this machine, listed once.
// Nothing when the side is off or no factory is given, or when the bucket
// cannot be looked at: then `problem` says why.
std::unique_ptr<BackupSource> OpenBucketSource(const ObjectStoreFactory& factory,
                                               const OffsiteSettings& settings,
                                               std::string& problem);

// A manifest is a few hundred bytes: anything larger is not one, and is not
// read into memory.
inline constexpr std::size_t kManifestMaxBytes = 64 * 1024;

// The text of a manifest copied to this machine; nothing when it cannot be
// read or is larger than kManifestMaxBytes.
std::optional<std::string> ReadManifestText(const std::string& localPath);

// A side's name in lines: "本机备份", "远程备份" or "异地备份".
const char* ArchiveSideName(ArchiveSide side);

}  // namespace veltora
