#include "operations/manifest_catalogue.h"

#include <algorithm>
#include <map>
#include <tuple>

#include "base/account_set.h"
#include "base/backup_name.h"
#include "base/text.h"
#include "engine/backup_manifest.h"
#include "operations/messages.h"

namespace veltora {
namespace {

namespace msg = op_msg;

// A name that is used as a file's name on this machine: no folder in it, no
// control character, nothing that walks up.
bool IsPlainName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  return std::none_of(name.begin(), name.end(), [](char c) {
    return c == '/' || c == '\\' || c == ':' || static_cast<unsigned char>(c) < 0x20;
  });
}

// Whether the manifest's own content fits where it lies and the names a
// restore will use: its archive is one of the set's series, of its stamp,
// and the manifest is named after it.
bool Consistent(const BackupManifest& m, const std::string& location) {
  if (!IsPlainName(m.accountSet) || !IsPlainName(m.archiveName) || !IsPlainName(m.backupName) ||
      !IsBackupStamp(m.stamp))
    return false;
  const std::string name = ManifestNameOf(m.archiveName);
  if (location.size() <= name.size() || !EndsWith(location, name)) return false;
  const char before = location[location.size() - name.size() - 1];
  if (before != '/' && before != '\\') return false;
  const std::size_t dot = m.archiveName.rfind('.');
  if (dot == std::string::npos) return false;
  const auto stamp =
      BackupStampIn(m.archiveName, BackupBaseName(m.edition, m.accountSet),
                    std::string_view(m.archiveName).substr(dot), BaseNameCase::kIgnoreAscii);
  return stamp && *stamp == m.stamp;
}

bool Names(const BackupManifest& m, const std::string& name) {
  const std::string n = Trim(name);
  return n.empty() || EqualsIgnoreAsciiCase(n, m.accountSet) ||
         EqualsIgnoreAsciiCase(n, BackupBaseName(m.edition, m.accountSet));
}

// Reads manifests with the passwords known, the configured one first.
class ManifestCheck {
 public:
  explicit ManifestCheck(const ManifestQuery& q) {
    if (!q.configuredPassword.empty()) readers_.emplace_back(q.configuredPassword);
    if (q.givenPassword && !q.givenPassword->empty() && *q.givenPassword != q.configuredPassword)
      readers_.emplace_back(*q.givenPassword);
    if (!q.configuredPassword.empty()) passwords_.push_back(q.configuredPassword);
    if (readers_.size() > passwords_.size()) passwords_.push_back(*q.givenPassword);
  }

  // The manifest and the password that authenticated it, or nothing with
  // the line said.
  std::optional<std::pair<BackupManifest, std::optional<std::string>>> Read(
      const SourceManifest& found, LineLog& log) {
    if (readers_.empty()) {
      ManifestReading r = ManifestReader(std::string()).Read(found.text);
      if (r.status != ManifestReading::Status::kUnauthenticated)
        return Ignore(found, r.reason, log);
      log.Append(msg::kManifestOnTrust + found.location);
      return std::make_pair(std::move(*r.manifest), std::optional<std::string>());
    }
    std::string reason;
    for (std::size_t k = 0; k < readers_.size(); ++k) {
      ManifestReading r = readers_[k].Read(found.text);
      if (r.Authentic()) return std::make_pair(std::move(*r.manifest), passwords_[k]);
      // With a password known, a manifest without a key is one anybody could
      // have written: an archive made with the password has an authenticated one.
      if (r.status == ManifestReading::Status::kUnauthenticated)
        return Ignore(found, msg::kManifestUnauthenticatedWithPassword, log);
      if (reason.empty()) reason = r.reason;
    }
    return Ignore(found, reason, log);
  }

 private:
  static std::nullopt_t Ignore(const SourceManifest& found, const std::string& reason,
                               LineLog& log) {
    log.Append(msg::kManifestIgnored + found.location + msg::kRestoreReason + reason);
    return std::nullopt;
  }

  std::vector<ManifestReader> readers_;
  std::vector<std::string> passwords_;
};

}  // namespace

RestoreCatalogue CatalogueFromManifests(const ManifestQuery& query,
                                        const std::vector<BackupSource*>& sources, LineLog& log) {
  RestoreCatalogue catalogue;
  catalogue.fromManifests = true;
  ManifestCheck check(query);
  // By account set, then newest first, then machine and folder.
  using Key = std::tuple<std::string, std::string, std::string, std::string>;
  auto order = [](const Key& a, const Key& b) {
    return std::tie(std::get<0>(a), std::get<1>(b), std::get<2>(a), std::get<3>(a)) <
           std::tie(std::get<0>(b), std::get<1>(a), std::get<2>(b), std::get<3>(b));
  };
  std::map<Key, RestorableBackup, decltype(order)> found(order);

  for (BackupSource* source : sources) {
    if (source == nullptr) continue;
    std::string problem;
    const auto manifests = source->Manifests(query.scratchFolder, problem);
    if (!problem.empty()) log.Append(problem);
    for (const SourceManifest& text : manifests) {
      auto read = check.Read(text, log);
      if (!read) continue;
      const BackupManifest& m = read->first;
      if (!Consistent(m, text.location)) {
        log.Append(msg::kManifestIgnored + text.location + msg::kRestoreReason +
                   msg::kManifestNamesDoNotFit);
        continue;
      }
      if (!Names(m, query.accountSet)) continue;
      if (!query.machine.empty() && !EqualsIgnoreAsciiCase(Trim(query.machine), m.machine))
        continue;
      const auto archive = source->FindAt(text.archivePlace, m.archiveName);
      if (!archive) continue;
      RestorableBackup& b = found[{m.accountSet, m.stamp, m.machine, m.applicationFolder}];
      if (b.fileName.empty()) {
        b.accountSet = m.accountSet;
        b.stamp = m.stamp;
        b.fileName = m.archiveName;
        b.bytes = m.archiveBytes;
        b.digests = BackupDigests{m.backupName, m.backupSha256, m.backupBytes, m.archiveSha256,
                                  m.archiveBytes};
        b.password = read->second;
        b.edition = m.edition;
        b.fromManifest = true;
        b.machine = m.machine;
        b.applicationFolderId = m.applicationFolder;
      } else if (b.fileName != m.archiveName) {
        continue;
      }
      switch (source->Side()) {
        case ArchiveSide::kLocal:
          if (b.localPath.empty()) b.localPath = archive->location;
          break;
        case ArchiveSide::kShare:
          if (b.sharePath.empty()) b.sharePath = archive->location;
          break;
        case ArchiveSide::kOffsite:
          if (b.offsiteKey.empty()) {
            b.offsiteKey = archive->key;
            b.offsiteVersion = archive->version;
            b.offsiteUrl = archive->location;
          }
          break;
      }
    }
  }
  for (auto& [key, b] : found) {
    if (catalogue.accountSets.empty() || catalogue.accountSets.back() != b.accountSet)
      catalogue.accountSets.push_back(b.accountSet);
    if (catalogue.backups.empty()) catalogue.edition = b.edition;
    catalogue.backups.push_back(std::move(b));
  }
  return catalogue;
}

}  // namespace veltora
