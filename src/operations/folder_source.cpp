// The local backup folder and the share folder as sources.
#include <fstream>
#include <utility>

#include "base/fs_path.h"
#include "base/path.h"
#include "base/text.h"
#include "engine/backup_manifest.h"
#include "engine/manifest_files.h"
#include "files/file_ops.h"
#include "files/share_connection.h"
#include "operations/backup_source.h"
#include "operations/messages.h"

namespace veltora {
namespace {

namespace msg = op_msg;

class FolderSource final : public BackupSource {
 public:
  FolderSource(ArchiveSide side, const FileSystemRouter& fs, std::string folder)
      : side_(side), fs_(fs), folder_(std::move(folder)) {}

  ArchiveSide Side() const override { return side_; }
  const std::string& Where() const override { return folder_; }

  std::vector<SourceArchive> List() override {
    std::vector<FolderEntry> entries;
    std::vector<SourceArchive> out;
    if (!fs_.For(folder_).ReadFolder(Trim(folder_), entries)) return out;
    for (const auto& entry : entries)
      if (!entry.isFolder) out.push_back(ArchiveAt(entry.name));
    return out;
  }

  std::optional<SourceArchive> Find(const std::string& fileName) override {
    if (!FileExists(fs_, folder_ + fileName)) return std::nullopt;
    return ArchiveAt(fileName);
  }

  // The local folder is read where it lies whatever its form; a share's
  // archive only when the share folder is a folder of this machine.
  std::optional<std::string> InPlace(const SourceArchive& archive) const override {
    if (side_ == ArchiveSide::kShare && IsSharePath(archive.location)) return std::nullopt;
    return archive.location;
  }

  std::optional<std::string> Fetch(const SourceArchive& archive, const std::string& localPath,
                                   const ProgressListener& progress) override {
    FileSystem& from = fs_.For(archive.location);
    if (side_ != ArchiveSide::kShare) {
      const FileOutcome copied = from.CopyToLocal(archive.location, localPath, false, {});
      if (!copied) return copied.error;
      return std::nullopt;
    }
    StepProgress step(progress, ProgressStage::kShareFetch, archive.fileName, archive.bytes);
    step.Start();
    const FileOutcome fetched =
        from.CopyToLocal(archive.location, localPath, false, step.ForCopyWrites());
    if (!fetched) return msg::kRestoreFetchFailed + fetched.error;
    step.Done();
    return std::nullopt;
  }

  std::vector<SourceManifest> Manifests(const std::string& scratchFolder,
                                        std::string& problem) override {
    problem.clear();
    std::vector<SourceManifest> out;
    const std::string catalogue = ManifestFiles::CatalogueFolderOf(folder_);
    FileSystem& fs = fs_.For(catalogue);
    if (!fs.IsFolder(Trim(catalogue))) return out;
    std::vector<FolderEntry> entries;
    if (!fs.ReadFolder(Trim(catalogue), entries)) {
      problem = msg::kRestoreCatalogueUnreadable + catalogue;
      return out;
    }
    for (const auto& entry : entries) {
      if (entry.isFolder || !EndsWith(entry.name, kManifestExtension)) continue;
      const std::string path = catalogue + entry.name;
      const std::string copy = JoinPath(scratchFolder, "manifest" + std::to_string(out.size()));
      const FileOutcome copied = fs.CopyToLocal(path, copy, false, {});
      auto text = copied ? ReadManifestText(copy) : std::nullopt;
      ForceDeleteFile(copy);
      if (text) out.push_back({path, std::move(*text), folder_});
    }
    return out;
  }

  std::optional<SourceArchive> FindAt(const std::string& archivePlace,
                                      const std::string& fileName) override {
    if (archivePlace != folder_) return std::nullopt;
    return Find(fileName);
  }

 private:
  // A share's sizes would cost a request each; its copies' sizes come from
  // the backup records instead.
  SourceArchive ArchiveAt(const std::string& fileName) const {
    SourceArchive archive{fileName, folder_ + fileName, {}, {}, 0};
    if (side_ == ArchiveSide::kLocal) archive.bytes = FileSizeOf(archive.location);
    return archive;
  }

  ArchiveSide side_;
  const FileSystemRouter& fs_;
  std::string folder_;
};

}  // namespace

std::optional<std::string> ReadManifestText(const std::string& localPath) {
  std::ifstream in(PathFromUtf8(localPath), std::ios::binary);
  if (!in) return std::nullopt;
  std::string text(kManifestMaxBytes + 1, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  const auto got = static_cast<std::size_t>(in.gcount());
  if (got > kManifestMaxBytes || in.bad()) return std::nullopt;
  text.resize(got);
  return text;
}

std::unique_ptr<BackupSource> MakeFolderSource(ArchiveSide side, const FileSystemRouter& fs,
                                               std::string folder) {
  return std::make_unique<FolderSource>(side, fs, std::move(folder));
}

std::unique_ptr<BackupSource> OpenShareSource(RunFileSystems& files, const std::string& folder,
                                              const std::string& user, const std::string& password,
                                              LineLog& log, std::string& problem) {
  problem.clear();
  if (folder.empty()) return nullptr;
  if (IsSharePath(folder) && !ConnectShare(files.Share(), log, folder, user, password)) {
    problem = msg::kRestoreShareUnreachable + folder;
    return nullptr;
  }
  if (!FolderExists(files.Router(), Trim(folder))) {
    problem = msg::kRestoreShareMissing + folder;
    return nullptr;
  }
  return MakeFolderSource(ArchiveSide::kShare, files.Router(), folder);
}

const char* ArchiveSideName(ArchiveSide side) {
  switch (side) {
    case ArchiveSide::kLocal:
      return msg::kRestoreSideLocal;
    case ArchiveSide::kShare:
      return msg::kRestoreSideShare;
    case ArchiveSide::kOffsite:
      return msg::kRestoreSideOffsite;
  }
  return msg::kRestoreSideLocal;
}

}  // namespace veltora
