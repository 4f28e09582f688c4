#include "operations/manifest_catalogue.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/account_set.h"
#include "engine/backup_manifest.h"
#include "engine/messages.h"
#include "files/local_file_system.h"
#include "operations/messages.h"
#include "support/fakes.h"
#include "support/memory_object_store.h"
#include "support/temp_dir.h"

namespace veltora {
namespace {

using testing::MemoryBucket;
using testing::MemoryStoreFactory;
using testing::RecordingLog;
using testing::TempDir;
using testing::WriteFile;

constexpr char kPassword[] = "right password";

BackupManifest ManifestOf(const std::string& set, const std::string& stamp,
                          const std::string& machine = "PC-A") {
  BackupManifest m;
  m.accountSet = set;
  m.stamp = stamp;
  m.made = "2026-12-10T23:00:05Z";
  m.machine = machine;
  m.applicationFolder = std::string(32, 'a');
  m.version = "1.0";
  m.backupName = set;
  m.backupBytes = 5;
  m.backupSha256 = std::string(64, 'b');
  m.archiveName = BackupBaseName(0, set) + stamp + ".7z";
  m.archiveBytes = 9;
  m.archiveSha256 = std::string(64, 'c');
  m.encrypted = true;
  return m;
}

std::string Written(const BackupManifest& m, const std::string& password) {
  BackupManifest copy = m;
  copy.encrypted = !password.empty();
  return ManifestWriter(password, m.applicationFolder, 1000).Write(copy);
}

bool SaidAbout(const RecordingLog& log, const std::string& name, const std::string& reason) {
  for (const auto& line : log.lines())
    if (line.find(name) != std::string::npos && line.find(reason) != std::string::npos) return true;
  return false;
}

class ManifestCatalogueTest : public ::testing::Test {
 protected:
  ManifestCatalogueTest() : router_(local_, nullptr) {
    std::filesystem::create_directories(dir_.path() / "folder" / kCatalogueFolderName);
    std::filesystem::create_directories(dir_.path() / "scratch");
    folder_ = (dir_ / "folder") + "/";
    query_.configuredPassword = kPassword;
    query_.scratchFolder = dir_ / "scratch";
  }
  // A manifest under `name` in the folder's catalogue, its archive beside
  // the folder unless `withArchive` is false.
  void Lay(const std::string& name, const std::string& text, const std::string& archive,
           bool withArchive = true) {
    WriteFile(folder_ + kCatalogueFolderName + "/" + name, text);
    if (withArchive) WriteFile(folder_ + archive, "archive");
  }
  RestoreCatalogue List() {
    auto source = MakeFolderSource(ArchiveSide::kShare, router_, folder_);
    return CatalogueFromManifests(query_, {source.get()}, log_);
  }

  TempDir dir_;
  LocalFileSystem local_;
  FileSystemRouter router_;
  std::string folder_;
  ManifestQuery query_;
  RecordingLog log_;
};

TEST_F(ManifestCatalogueTest, TakesOnlyManifestsThePasswordsAuthenticateAndThatFitTheirPlace) {
  const auto good = ManifestOf("ACME.AIS", "20261210230000");
  Lay(good.archiveName + ".json", Written(good, kPassword), good.archiveName);
  const auto given = ManifestOf("ACME.AIS", "20261209230000");
  Lay(given.archiveName + ".json", Written(given, "given password"), given.archiveName);

  struct Bad {
    const char* what;
    BackupManifest manifest;
    std::string password;
    std::string name;  // the manifest's file name; empty: its own
    bool withArchive = true;
    const char* reason;  // the line's reason; nullptr: no line, not listed
  };
  auto renamed = ManifestOf("ACME.AIS", "20261208230000");
  auto walking = ManifestOf("../ACME.AIS", "20261207230000");
  walking.archiveName = "ACME20261207230000.7z";
  auto wrongStamp = ManifestOf("ACME.AIS", "20261206230000");
  wrongStamp.stamp = "20261201230000";
  const std::vector<Bad> bad = {
      {"planted with another password", ManifestOf("ACME.AIS", "20261211230000"), "other", "", true,
       engine_msg::kManifestAltered},
      {"without a key while a password is set", ManifestOf("ACME.AIS", "20261212230000"), "", "",
       true, op_msg::kManifestUnauthenticatedWithPassword},
      {"another archive's manifest under this name", renamed, kPassword,
       "ACME20261205230000.7z.json", true, op_msg::kManifestNamesDoNotFit},
      {"a name that walks out of the folder", walking, kPassword, "", true,
       op_msg::kManifestNamesDoNotFit},
      {"a stamp its archive does not carry", wrongStamp, kPassword, "", true,
       op_msg::kManifestNamesDoNotFit},
      {"its archive pruned", ManifestOf("ACME.AIS", "20261204230000"), kPassword, "", false,
       nullptr},
  };
  for (const auto& b : bad)
    Lay(b.name.empty() ? b.manifest.archiveName + ".json" : b.name, Written(b.manifest, b.password),
        b.manifest.archiveName, b.withArchive);
  Lay("junk.json", "{\"not\": \"a manifest\"}", "junk.7z");

  query_.givenPassword = "given password";
  const RestoreCatalogue catalogue = List();
  EXPECT_TRUE(catalogue.fromManifests);
  ASSERT_EQ(catalogue.backups.size(), 2u);
  const RestorableBackup& newest = catalogue.backups[0];
  EXPECT_EQ(newest.stamp, good.stamp);
  EXPECT_EQ(newest.password, std::optional<std::string>(kPassword));
  EXPECT_EQ(newest.sharePath, folder_ + good.archiveName);
  EXPECT_TRUE(newest.localPath.empty());
  EXPECT_TRUE(newest.fromManifest);
  EXPECT_EQ(newest.machine, "PC-A");
  EXPECT_EQ(newest.applicationFolderId, good.applicationFolder);
  ASSERT_TRUE(newest.digests);
  EXPECT_EQ(newest.digests->archiveSha256, good.archiveSha256);
  EXPECT_EQ(newest.digests->contentSha256, good.backupSha256);
  EXPECT_EQ(catalogue.backups[1].stamp, given.stamp);
  EXPECT_EQ(catalogue.backups[1].password, std::optional<std::string>("given password"));
  EXPECT_EQ(catalogue.accountSets, std::vector<std::string>{"ACME.AIS"});

  for (const auto& b : bad) {
    const std::string name = b.name.empty() ? b.manifest.archiveName + ".json" : b.name;
    if (b.reason != nullptr)
      EXPECT_TRUE(SaidAbout(log_, name, b.reason)) << b.what;
    else
      EXPECT_FALSE(SaidAbout(log_, name, "")) << b.what;
  }
  EXPECT_TRUE(SaidAbout(log_, "junk.json", engine_msg::kManifestMalformed));
}

TEST_F(ManifestCatalogueTest, WithoutAnyPasswordOnlyManifestsWithoutAKeyAreTakenAndSaidSo) {
  const auto open = ManifestOf("ACME.AIS", "20261210230000");
  Lay(open.archiveName + ".json", Written(open, ""), open.archiveName);
  const auto keyed = ManifestOf("ACME.AIS", "20261211230000");
  Lay(keyed.archiveName + ".json", Written(keyed, kPassword), keyed.archiveName);
  query_.configuredPassword.clear();

  const RestoreCatalogue catalogue = List();
  ASSERT_EQ(catalogue.backups.size(), 1u);
  EXPECT_EQ(catalogue.backups[0].stamp, open.stamp);
  EXPECT_FALSE(catalogue.backups[0].password);
  EXPECT_TRUE(SaidAbout(log_, open.archiveName + ".json", op_msg::kManifestOnTrust));
  EXPECT_TRUE(SaidAbout(log_, keyed.archiveName + ".json", engine_msg::kManifestNeedsPassword));
}

TEST_F(ManifestCatalogueTest, TheBucketUnderTheDefaultPrefixGivesEveryMachinesBackupsApart) {
  MemoryBucket bucket;
  OffsiteSettings settings;
  settings.enabled = true;  // the default prefix: each machine's name
  auto put = [&](const std::string& place, const BackupManifest& m) {
    const std::string key = place + kCatalogueFolderName + "/" + m.archiveName + ".json";
    MemoryStoreFactory(bucket)(settings)->PutSmall(key, Written(m, kPassword), {});
    bucket.Put(place + m.archiveName);
  };
  const auto a = ManifestOf("ACME.AIS", "20261210230000", "PC-A");
  const auto b = ManifestOf("ACME.AIS", "20261211230000", "PC-B");
  const auto deeper = ManifestOf("ACME.AIS", "20261212230000", "PC-C");
  put("PC-A/", a);
  put("PC-B/", b);
  put("old/PC-C/", deeper);  // not where a default prefix puts a machine's archives
  // The same backup of PC-A on the share: one backup with two copies.
  Lay(a.archiveName + ".json", Written(a, kPassword), a.archiveName);

  std::string problem;
  auto offsite = OpenBucketSource(MemoryStoreFactory(bucket), settings, problem);
  ASSERT_TRUE(offsite) << problem;
  auto share = MakeFolderSource(ArchiveSide::kShare, router_, folder_);
  RestoreCatalogue catalogue = CatalogueFromManifests(query_, {share.get(), offsite.get()}, log_);
  ASSERT_EQ(catalogue.backups.size(), 2u) << ::testing::PrintToString(log_.lines());
  EXPECT_EQ(catalogue.backups[0].machine, "PC-B");
  EXPECT_EQ(catalogue.backups[0].offsiteKey, "PC-B/" + b.archiveName);
  EXPECT_TRUE(catalogue.backups[0].sharePath.empty());
  EXPECT_EQ(catalogue.backups[1].machine, "PC-A");
  EXPECT_EQ(catalogue.backups[1].offsiteKey, "PC-A/" + a.archiveName);
  EXPECT_EQ(catalogue.backups[1].offsiteUrl, bucket.urlBase + "PC-A/" + a.archiveName);
  EXPECT_EQ(catalogue.backups[1].sharePath, folder_ + a.archiveName);

  query_.machine = "pc-a";
  catalogue = CatalogueFromManifests(query_, {share.get(), offsite.get()}, log_);
  ASSERT_EQ(catalogue.backups.size(), 1u);
  EXPECT_EQ(catalogue.backups[0].machine, "PC-A");
  query_.machine.clear();
  query_.accountSet = "OTHER";
  EXPECT_TRUE(CatalogueFromManifests(query_, {share.get(), offsite.get()}, log_).backups.empty());
}

}  // namespace
}  // namespace veltora
