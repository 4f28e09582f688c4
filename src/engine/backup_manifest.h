// The manifest that lies beside each verified archive on each side (the local
// folder, the share, the bucket): what the archive holds and who made it, so
// that a backup can be found and checked where it lies without the settings
// database of the machine that made it.
//
// A manifest is a small JSON object in one fixed member order. With an
// archive password it carries an HMAC-SHA-256 over its canonical form (every
// member but "mac", written as WriteManifest writes them), keyed by PBKDF2
// from the archive password and the manifest's salt: only someone who knows
// the password can make one that reads as authentic, so a manifest planted or
// changed on a share others can write is refused. Without an archive password
// it says so ("authentication": "none") and can only be taken on trust. It
// never holds a password, a key or a secret.
//
// Manifests lie in the catalogue folder of each side (kCatalogueFolderName),
// named after their archive plus kManifestExtension: a subfolder (under the
// bucket's prefix, a key below it), where the listings, the retention and the
// copy to the share, which look only at the files directly in a folder named
// base name + 14 digits + extension, never take one for a backup.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace veltora {

inline constexpr char kCatalogueFolderName[] = "veltora-catalog";
inline constexpr char kManifestExtension[] = ".json";
// The PBKDF2 rounds of a manifest's key: about the work 7-Zip spends on each
// guess at an archive's password, so a manifest on a share is no cheaper a
// way to guess it than the archive beside it.
inline constexpr unsigned kManifestKdfIterations = 250000;

// The manifest's file name for an archive's: the archive's name and
// kManifestExtension, or, where that would be longer than a file name may be,
// the archive's name cut short (at a character's start) with a digest of the
// whole name. The manifest itself names its archive.
std::string ManifestNameOf(const std::string& archiveName);

// A stable identity of an application folder: a digest of its path (32 hex
// digits), the same on every run from that folder, telling two folders of one
// machine apart.
std::string ApplicationFolderIdentity(const std::string& applicationFolder);

struct BackupManifest {
  std::string accountSet;  // the account set's name (a file edition's .AIS file name)
  int edition = 0;
  std::string stamp;              // the 14 digits of the backup's name
  std::string made;               // when the manifest was made, ISO 8601 UTC
  std::string machine;            // the machine's name
  std::string applicationFolder;  // ApplicationFolderIdentity of the folder that made it
  std::string version;            // the program's version
  std::string backupName;         // the backup file inside the archive
  std::uint64_t backupBytes = 0;
  std::string backupSha256;  // lower-case hex
  std::string archiveName;
  std::uint64_t archiveBytes = 0;
  std::string archiveSha256;
  bool encrypted = false;  // the archive needs the archive password
};

// Writes manifests with one key, derived once from the archive password and
// the salt (the application folder's identity). An empty password writes
// unauthenticated manifests.
class ManifestWriter {
 public:
  ManifestWriter(const std::string& password, std::string salt,
                 unsigned iterations = kManifestKdfIterations);
  std::string Write(const BackupManifest& manifest) const;

 private:
  std::string salt_;
  unsigned iterations_;
  std::string key_;  // empty: no password
};

struct ManifestReading {
  enum class Status {
    kAuthentic,        // its HMAC matches under the password
    kUnauthenticated,  // made without an archive password: fields taken on trust
    kAltered,          // the HMAC does not match: changed or planted, or another password
    kNeedsPassword,    // authenticated, but no password was given to check it
    kMalformed,        // not a manifest of this program
  };
  Status status = Status::kMalformed;
  std::optional<BackupManifest> manifest;  // for kAuthentic and kUnauthenticated only
  std::string reason;                      // why it is not authentic, for the line
  bool Authentic() const { return status == Status::kAuthentic; }
};

// Reads manifests with one archive password (empty: none). The key of each
// salt is derived once and kept, as the manifests of one application folder
// share theirs.
class ManifestReader {
 public:
  explicit ManifestReader(std::string password) : password_(std::move(password)) {}
  ManifestReading Read(std::string_view text);

 private:
  std::string password_;
  std::map<std::pair<std::string, unsigned>, std::string> keys_;
};

}  // namespace veltora
