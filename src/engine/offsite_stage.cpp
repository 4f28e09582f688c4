#include "engine/offsite_stage.h"

#include <algorithm>
#include <exception>
#include <map>
#include <memory>
#include <optional>

#include "base/date_time.h"
#include "engine/backup_stamps.h"
#include "engine/distribution_stage.h"
#include "engine/messages.h"
#include "files/file_ops.h"
#include "files/retention.h"

namespace veltora {

namespace msg = engine_msg;

namespace {

class Offsite {
 public:
  Offsite(const BackupConfig& config, std::vector<LocalResult>& results,
          const std::string& extension, const OffsiteContext& ctx)
      : c_(config), o_(config.offsite), results_(results), ext_(extension), ctx_(ctx) {}

  bool Run() {
    // Nothing to send: the bucket is not asked at all.
    if (std::none_of(results_.begin(), results_.end(), [this](const auto& r) { return Made(r); }))
      return true;
    if (!Open()) return false;
    for (LocalResult& r : results_)
      if (Made(r)) Upload(r);
    if (down_) return false;
    return PruneEach();
  }

 private:
  // This run's archives, tested good (without compression: its backups).
  bool Made(const LocalResult& r) const {
    return r.succeeded && (c_.compressionLevel == 0 || r.archived);
  }

  std::string Password() const {
    return c_.compressionLevel == 0 ? std::string() : c_.archivePassword;
  }

  // The store, the bucket checked and an interrupted run's uploads cleaned
  // up. When any of it fails, every archive of the run fails with its reason.
  bool Open() {
    std::string why;
    try {
      if (!ctx_.objectStore) throw std::runtime_error(msg::kOffsiteNoStore);
      store_ = ctx_.objectStore(o_);
      if (!store_) throw std::runtime_error(msg::kOffsiteNoStore);
      folder_ = store_->UrlOf(o_.prefix);
      // Asked before anything is sent: with lock days a bucket without
      // Object Lock would keep copies that anyone on the LAN could delete.
      store_->CheckBucket(o_.lockDays > 0);
      if (const int aborted = store_->AbortStaleUploads(o_.prefix); aborted > 0)
        ctx_.log.Append(msg::kStaleUploadsPrefix + std::to_string(aborted) +
                        msg::kStaleUploadsSuffix);
      return true;
    } catch (const std::exception& e) {
      why = e.what();
    }
    ctx_.log.Append(std::string(msg::kOffsiteUnusable) + msg::kReason + why);
    down_ = true;
    downReason_ = why;
    for (LocalResult& r : results_)
      if (Made(r)) Failed(r, ObjectUrl(r), why, msg::kUploadNotTriedSuffix);
    return false;
  }

  std::string Name(const LocalResult& r) const { return r.backupName + ext_; }

  std::string ObjectUrl(const LocalResult& r) const {
    return store_ ? store_->UrlOf(o_.prefix + Name(r)) : o_.prefix + Name(r);
  }

  template <typename Insert>
  void Row(Insert insert) {
    if (const auto lost = WriteRow(ctx_.records, ctx_.rowsLost, insert))
      ctx_.log.Append(msg::kRowFailed + *lost);
  }

  // The line and the row of an archive that is not stored off-site; the
  // suffix says whether it was tried.
  void Failed(const LocalResult& r, const std::string& url, const std::string& why,
              const char* suffix) {
    ctx_.log.Append(std::string(msg::kUploadFailedPrefix) + c_.localFolder + Name(r) +
                    msg::kUploadTo + url + suffix + msg::kReason + why);
    Row([&](BackupRecords& rec) { rec.InsertOffsiteFailure(r.account, url, why); });
  }

  void Upload(LocalResult& r) {
    const std::string name = Name(r);
    const std::string url = ObjectUrl(r);
    if (down_) {
      Failed(r, url, downReason_, msg::kUploadSkippedSuffix);
      return;
    }
    const std::string local = c_.localFolder + name;
    StepProgress step(ctx_.progress, ProgressStage::kOffsiteUpload, name,
                      ctx_.progress ? FileSizeOf(local) : 0);
    step.Start();
    TransferProgress sent;
    if (ctx_.progress)
      sent = [&step](std::uint64_t done, std::uint64_t total) { step.Bytes(done, total); };
    try {
      // The store counts an upload only once the server's answer and a HEAD
      // agree on it, and aborts a multipart upload that fails: whatever
      // returns here is whole.
      store_->Upload(local, o_.prefix + name, ObjectLock{o_.lockDays, o_.lockMode}, sent);
    } catch (const StoreError& e) {
      if (e.EndpointDown()) {
        down_ = true;
        downReason_ = e.what();
      }
      Failed(r, url, e.what(), msg::kUploadFailedSuffix);
      return;
    } catch (const std::exception& e) {
      Failed(r, url, e.what(), msg::kUploadFailedSuffix);
      return;
    }
    step.Done();
    r.offsite = true;
    ctx_.log.Append(std::string(msg::kUploadOkPrefix) + c_.localFolder + name + msg::kUploadTo +
                    url + msg::kUploadOkSuffix);
    Row([&](BackupRecords& rec) { rec.InsertOffsiteCopy(r.account, url, Password()); });
    // The object is this folder's own under the prefix, and holds the bytes
    // of the local archive: its digests are the local ones.
    const std::string stamp = r.backupName.size() >= kBackupStampLength
                                  ? r.backupName.substr(r.backupName.size() - kBackupStampLength)
                                  : std::string();
    Row([&](BackupRecords& rec) {
      rec.RecordOwnArchive(ArchiveSide::kOffsite, folder_, name, stamp);
    });
    if (r.digests)
      Row([&](BackupRecords& rec) {
        rec.RecordDigests(ArchiveSide::kOffsite, folder_, name, stamp, *r.digests);
      });
    StoreManifest(r);
  }

  // The manifest beside a stored archive, locked as long as it; one that
  // cannot be stored is the side's failure for its series, and the
  // archive's rows stand.
  void StoreManifest(const LocalResult& r) {
    if (ctx_.manifests == nullptr) return;
    const std::string key = ManifestFiles::KeyOf(o_.prefix, Name(r));
    try {
      if (!r.digests) throw std::runtime_error(msg::kManifestNoDigests);
      store_->PutSmall(key, ctx_.manifests->TextOf(r), ObjectLock{o_.lockDays, o_.lockMode});
    } catch (const std::exception& e) {
      if (const auto* store = dynamic_cast<const StoreError*>(&e); store && store->EndpointDown()) {
        down_ = true;
        downReason_ = e.what();
      }
      ctx_.log.Append(std::string(msg::kManifestWriteFailedPrefix) + store_->UrlOf(key) +
                      msg::kManifestWriteFailedSuffix + msg::kReason + e.what());
      ctx_.pruneFailed.insert(r.series);
    }
  }

  // --- Pruning ---

  int Keep() const { return o_.keep < 0 ? c_.keepCount : o_.keep; }

  // Every version under the prefix and this folder's own names, read once a
  // run. False when either cannot be read (the line says why).
  bool ReadBucket() {
    if (versions_) return true;
    try {
      versions_ = store_->ListVersions(o_.prefix);
    } catch (const StoreError& e) {
      down_ = down_ || e.EndpointDown();
      return ListFailed(folder_, e.what());
    } catch (const std::exception& e) {
      return ListFailed(folder_, e.what());
    }
    auto records = ctx_.records.Create();
    try {
      records->Open();
      own_ = records->ListOwnArchives(ArchiveSide::kOffsite, folder_);
      records->Close();
    } catch (const std::exception& e) {
      records->Close();
      versions_.reset();
      return ListFailed(folder_, e.what());
    }
    return true;
  }

  bool ListFailed(const std::string& where, const std::string& why) {
    ctx_.log.Append(msg::kOwnListFailedPrefix + where + msg::kOwnListFailedSuffix + msg::kReason +
                    why);
    return false;
  }

  bool PruneEach() {
    if (Keep() <= 0) return true;
    const auto& selected = c_.selectedAccountSets;
    for (const auto& e : c_.accountSets) {
      if (!e.ticked || std::find(selected.begin(), selected.end(), e.name) == selected.end())
        continue;
      const BackupSeries series{BackupBaseName(c_.edition, e.name), ext_};
      std::set<std::string> stored;
      for (const LocalResult& r : results_)
        if (r.series == series.baseName && r.offsite) stored.insert(Name(r));
      if (stored.empty()) continue;
      bool ok = false;
      try {
        ok = ReadBucket() && Prune(series, stored);
      } catch (const std::exception&) {
        ok = false;
      }
      if (!ok) {
        ctx_.pruneFailed.insert(series.baseName);
        ctx_.log.Append(msg::kOffsitePruneFailedPrefix + folder_ + msg::kPruneOf + series.Mask() +
                        msg::kOffsitePruneFailedSuffix);
        return false;
      }
      ctx_.log.Append(msg::kOffsitePruneOkPrefix + folder_ + msg::kPruneOf + series.Mask() +
                      msg::kPruneOkSuffix);
    }
    return true;
  }

  // Brings the series' own objects down to the keep count, this run's first.
  bool Prune(const BackupSeries& series, const std::set<std::string>& stored) {
    // Keys directly under the prefix (a "folder" below it is not ours to
    // count), with each of their versions.
    std::map<std::string, std::vector<const StoredObject*>> keys;
    for (const StoredObject& v : *versions_) {
      if (v.key.compare(0, o_.prefix.size(), o_.prefix) != 0) continue;
      const std::string name = v.key.substr(o_.prefix.size());
      if (!series.Matches(name)) continue;
      keys[name].push_back(&v);
    }
    const std::string nowStamp = StampAllocator(ctx_.clock).Now();
    std::vector<std::string> candidates;  // oldest first
    for (const auto& [name, versions] : keys) {
      const bool archive = std::any_of(versions.begin(), versions.end(),
                                       [](const StoredObject* v) { return !v->deleteMarker; });
      const std::string stamp = *series.StampOf(name);
      if (!archive || stored.count(name) != 0 || stamp > nowStamp || !own_->Contains(name))
        continue;
      candidates.push_back(name);
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [&](const std::string& a, const std::string& b) {
                       return *series.StampOf(a) < *series.StampOf(b);
                     });
    const std::size_t keep = static_cast<std::size_t>(Keep());
    const std::size_t room = keep > stored.size() ? keep - stored.size() : 0;
    const std::size_t surplus = candidates.size() > room ? candidates.size() - room : 0;
    for (std::size_t i = 0; i < surplus; ++i)
      if (!DeleteKey(candidates[i], keys[candidates[i]])) return false;
    return true;
  }

  // Deletes every version of a key, delete markers too, so that no older
  // version takes its place; a key with a version still locked is left
  // whole for a later run.
  bool DeleteKey(const std::string& name, const std::vector<const StoredObject*>& versions) {
    const std::string key = o_.prefix + name;
    const std::string url = store_->UrlOf(key);
    // The manifest goes with its archive: stored just after it, its lock
    // runs out a moment later, and the pair waits for it.
    const std::string manifestKey = ManifestFiles::KeyOf(o_.prefix, name);
    std::vector<const StoredObject*> manifest;
    for (const StoredObject& v : *versions_)
      if (v.key == manifestKey) manifest.push_back(&v);
    // Up to the seconds: servers differ in how many decimals they give.
    const std::string now = IsoUtc(ctx_.clock.Now()).substr(0, 19);
    std::vector<const StoredObject*> both = versions;
    both.insert(both.end(), manifest.begin(), manifest.end());
    for (const StoredObject* v : both) {
      if (!v->retainUntil.empty() && v->retainUntil.substr(0, now.size()) > now) {
        if (!lockedSaid_) ctx_.log.Append(msg::kOffsiteStillLocked);
        lockedSaid_ = true;
        return true;
      }
    }
    for (const StoredObject* v : versions) {
      try {
        store_->DeleteVersion(key, v->versionId);
      } catch (const StoreError& e) {
        down_ = down_ || e.EndpointDown();
        return DeleteFailed(url, e.what());
      } catch (const std::exception& e) {
        return DeleteFailed(url, e.what());
      }
    }
    ctx_.log.Append(msg::kOffsiteDeletePrefix + url + msg::kOffsiteDeleteOk);
    Row([&](BackupRecords& rec) { rec.ForgetOwnArchive(ArchiveSide::kOffsite, folder_, name); });
    for (const StoredObject* v : manifest) {
      try {
        store_->DeleteVersion(manifestKey, v->versionId);
      } catch (const StoreError& e) {
        down_ = down_ || e.EndpointDown();
        return DeleteFailed(store_->UrlOf(manifestKey), e.what());
      } catch (const std::exception& e) {
        return DeleteFailed(store_->UrlOf(manifestKey), e.what());
      }
    }
    return true;
  }

  bool DeleteFailed(const std::string& url, const std::string& why) {
    ctx_.log.Append(msg::kOffsiteDeletePrefix + url + msg::kOffsiteDeleteFailed + msg::kReason +
                    why);
    return false;
  }

  const BackupConfig& c_;
  const OffsiteSettings& o_;
  std::vector<LocalResult>& results_;
  const std::string ext_;
  const OffsiteContext& ctx_;
  std::unique_ptr<ObjectStore> store_;
  std::string folder_;  // the prefix's URL: the own-archive table's folder
  bool down_ = false;   // the endpoint is down, or the store cannot be used
  std::string downReason_;
  std::optional<std::vector<StoredObject>> versions_;
  std::optional<OwnArchives> own_;
  bool lockedSaid_ = false;
};

}  // namespace

bool RunOffsiteStage(const BackupConfig& config, std::vector<LocalResult>& results,
                     const std::string& extension, const OffsiteContext& ctx) {
  return Offsite(config, results, extension, ctx).Run();
}

}  // namespace veltora
