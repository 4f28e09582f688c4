// The off-site bucket as a source: the job's objects under the prefix of
// this machine, listed once when the source is opened.
#include <algorithm>
#include <exception>
#include <map>
#include <utility>

#include "base/path.h"
#include "base/text.h"
#include "engine/backup_manifest.h"
#include "files/file_ops.h"
#include "files/folder_listing.h"
#include "operations/backup_source.h"
#include "operations/messages.h"

namespace veltora {
namespace {

namespace msg = op_msg;

// The version of `key` to fetch: the current one, or when a delete marker
// hides it (someone deleted the object while its lock kept the data), the
// newest version under it. Nothing when the bucket holds no data for it.
const StoredObject* NewestData(const std::vector<StoredObject>& versions, const std::string& key) {
  const StoredObject* newest = nullptr;
  for (const auto& v : versions) {
    if (v.key != key || v.deleteMarker) continue;
    if (newest == nullptr || v.isLatest ||
        (!newest->isLatest && v.lastModified > newest->lastModified))
      newest = &v;
  }
  return newest;
}

class BucketSource final : public BackupSource {
 public:
  BucketSource(std::unique_ptr<ObjectStore> store, std::string prefix, std::string where,
               std::vector<StoredObject> versions, bool defaultPrefix)
      : store_(std::move(store)),
        prefix_(std::move(prefix)),
        where_(std::move(where)),
        versions_(std::move(versions)),
        defaultPrefix_(defaultPrefix) {}

  ArchiveSide Side() const override { return ArchiveSide::kOffsite; }
  const std::string& Where() const override { return where_; }

  std::vector<SourceArchive> List() override {
    std::map<std::string, SourceArchive> byName;
    for (const auto& v : versions_) {
      if (!v.key.starts_with(prefix_)) continue;
      const std::string name = v.key.substr(prefix_.size());
      if (name.empty() || name.find('/') != std::string::npos || byName.contains(name)) continue;
      if (auto archive = Find(name)) byName.emplace(name, std::move(*archive));
    }
    std::vector<SourceArchive> out;
    for (auto& [name, archive] : byName) out.push_back(std::move(archive));
    return out;
  }

  std::optional<SourceArchive> Find(const std::string& fileName) override {
    const StoredObject* object = NewestData(versions_, prefix_ + fileName);
    if (object == nullptr) return std::nullopt;
    return SourceArchive{fileName, store_->UrlOf(object->key), object->key,
                         object->isLatest ? std::string() : object->versionId, object->size};
  }

  std::optional<std::string> InPlace(const SourceArchive&) const override { return std::nullopt; }

  // The store's words in the reason, never its keys.
  std::optional<std::string> Fetch(const SourceArchive& archive, const std::string& localPath,
                                   const ProgressListener& progress) override {
    StepProgress step(progress, ProgressStage::kOffsiteFetch, archive.fileName, archive.bytes);
    step.Start();
    try {
      store_->Download(
          archive.key, archive.version, localPath,
          [&step](std::uint64_t done, std::uint64_t total) { step.Bytes(done, total); });
    } catch (const std::exception& e) {
      ForceDeleteFile(localPath);
      return msg::kRestoreOffsiteFetchFailed + std::string(e.what());
    }
    step.Done();
    return std::nullopt;
  }

  // Under a stored prefix only its own catalogue; under the default prefix
  // (the machine's name) every machine's, listed from the bucket's root.
  std::vector<SourceManifest> Manifests(const std::string& scratchFolder,
                                        std::string& problem) override {
    problem.clear();
    std::vector<SourceManifest> out;
    if (defaultPrefix_ && !everyPrefix_) {
      try {
        everyPrefix_ = store_->ListVersions("");
      } catch (const std::exception& e) {
        problem =
            msg::kRestoreOffsiteUnreachable + store_->UrlOf("") + msg::kRestoreReason + e.what();
        return out;
      }
    }
    const std::vector<StoredObject>& versions = defaultPrefix_ ? *everyPrefix_ : versions_;
    const std::string folder = std::string(kCatalogueFolderName) + "/";
    std::vector<std::string> seen;
    for (const auto& v : versions) {
      const std::size_t at = v.key.rfind(folder);
      if (at == std::string::npos || !EndsWith(v.key, kManifestExtension)) continue;
      const std::string place = v.key.substr(0, at);
      const std::string name = v.key.substr(at + folder.size());
      if (name.find('/') != std::string::npos || (at > 0 && place.back() != '/')) continue;
      // The default prefixes are one level deep: a machine's name and a slash.
      const bool placeFits =
          defaultPrefix_ ? place.empty() || place.find('/') + 1 == place.size() : place == prefix_;
      if (!placeFits || std::find(seen.begin(), seen.end(), v.key) != seen.end()) continue;
      seen.push_back(v.key);
      const StoredObject* data = NewestData(versions, v.key);
      if (data == nullptr || data->size > kManifestMaxBytes) continue;
      const std::string copy = JoinPath(scratchFolder, "manifest" + std::to_string(seen.size()));
      std::optional<std::string> text;
      try {
        store_->Download(v.key, data->isLatest ? std::string() : data->versionId, copy, {});
        text = ReadManifestText(copy);
      } catch (const std::exception&) {
      }
      ForceDeleteFile(copy);
      if (text) out.push_back({store_->UrlOf(v.key), std::move(*text), place});
    }
    return out;
  }

  std::optional<SourceArchive> FindAt(const std::string& archivePlace,
                                      const std::string& fileName) override {
    if (archivePlace == prefix_) return Find(fileName);
    if (!everyPrefix_) return std::nullopt;
    const StoredObject* object = NewestData(*everyPrefix_, archivePlace + fileName);
    if (object == nullptr) return std::nullopt;
    return SourceArchive{fileName, store_->UrlOf(object->key), object->key,
                         object->isLatest ? std::string() : object->versionId, object->size};
  }

 private:
  std::unique_ptr<ObjectStore> store_;
  std::string prefix_;
  std::string where_;  // store_->UrlOf(prefix_)
  std::vector<StoredObject> versions_;
  bool defaultPrefix_ = false;
  std::optional<std::vector<StoredObject>> everyPrefix_;
};

}  // namespace

std::unique_ptr<BackupSource> OpenBucketSource(const ObjectStoreFactory& factory,
                                               const OffsiteSettings& settings,
                                               std::string& problem) {
  problem.clear();
  if (!settings.enabled || !factory) return nullptr;
  const std::string prefix = EffectivePrefix(settings, MachineName());
  std::string where;
  try {
    auto store = factory(settings);
    where = store->UrlOf(prefix);
    auto versions = store->ListVersions(prefix);
    return std::make_unique<BucketSource>(std::move(store), prefix, where, std::move(versions),
                                          settings.prefix.empty());
  } catch (const std::exception& e) {
    // The address is known when only the listing failed: the line names it.
    problem = msg::kRestoreOffsiteUnreachable +
              (where.empty() ? std::string() : where + msg::kRestoreReason) + e.what();
    return nullptr;
  }
}

}  // namespace veltora
