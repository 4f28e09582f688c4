// The manifests of whole runs against real components: the real 7-Zip, a real
// Samba share on loopback and the Ceph test gateway. Each verified archive
// gets one authenticated manifest on each side, the keep count prunes them
// with their archives, a manifest that cannot be written is its side's
// failure with its line while the archive's rows stand, and a manifest
// changed on the share is refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>

#include "base/sha256.h"
#include "engine/backup_job.h"
#include "engine/backup_manifest.h"
#include "offsite/s3_object_store.h"
#include "settings/backup_table.h"
#include "settings/settings_database.h"
#include "support/backup_services.h"
#include "support/job_fixture.h"
#include "support/s3_server.h"
#include "support/samba_server.h"
#include "support/temp_dir.h"

namespace veltora {
namespace {

namespace fs = std::filesystem;
using testing::FilesIn;
using testing::WriteFile;

constexpr char kPassword[] = "ManifestPw1";
constexpr char kPrefix[] = "pc1/";
constexpr char kCataloguePrefix[] = "pc1/veltora-catalog/";

std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::string Sha256OfFile(const std::string& path) { return Sha256Hex(ReadWhole(path)); }

// The real store, but PutSmall fails as a refusing server's would.
class RefusingSmallPuts final : public ObjectStore {
 public:
  explicit RefusingSmallPuts(std::unique_ptr<ObjectStore> store) : s_(std::move(store)) {}
  std::string UrlOf(const std::string& key) const override { return s_->UrlOf(key); }
  void CheckBucket(bool requireLock) override { s_->CheckBucket(requireLock); }
  StoredObject Upload(const std::string& localPath, const std::string& key, const ObjectLock& lock,
                      const TransferProgress& progress) override {
    return s_->Upload(localPath, key, lock, progress);
  }
  StoredObject PutSmall(const std::string&, const std::string&, const ObjectLock&) override {
    throw StoreError(StoreFault::kRefused, "Access Denied", 403, "AccessDenied");
  }
  std::vector<StoredObject> ListVersions(const std::string& prefix) override {
    return s_->ListVersions(prefix);
  }
  void DeleteVersion(const std::string& key, const std::string& versionId) override {
    s_->DeleteVersion(key, versionId);
  }
  void Download(const std::string& key, const std::string& versionId, const std::string& localPath,
                const TransferProgress& progress) override {
    s_->Download(key, versionId, localPath, progress);
  }
  int AbortStaleUploads(const std::string& prefix) override {
    return s_->AbortStaleUploads(prefix);
  }

 private:
  std::unique_ptr<ObjectStore> s_;
};

class ManifestJobTest : public job_test::JobFixture {
 protected:
  void SetUp() override {
    std::string whyNot;
    share_ = testing::TestSambaServer(whyNot);
    if (!share_) VELTORA_SKIP_OR_FAIL(whyNot);
    s3_ = testing::TestS3Server(whyNot);
    if (!s3_) VELTORA_SKIP_OR_FAIL(whyNot);
    static std::mt19937_64 random{std::random_device{}()};
    bucket_ = "manifests-" + std::to_string(random() % 1000000000);
    ASSERT_TRUE(testing::CreateTestBucket(bucket_, false, whyNot)) << whyNot;
    for (const auto& e : fs::directory_iterator(share_->localFolder)) fs::remove_all(e.path());
    WriteFile(accounts() + "/ACME.AIS", std::string(30000, 'A'));
  }

  OffsiteSettings Offsite() const {
    OffsiteSettings o;
    o.enabled = true;
    o.endpoint = s3_->endpoint;
    o.region = s3_->region;
    o.accessKey = s3_->accessKey;
    o.secretKey = s3_->secretKey;
    o.bucket = bucket_;
    o.prefix = kPrefix;
    o.keep = -1;
    return o;
  }

  // One file-edition set, kept once, to all three sides.
  BackupConfig Config() const {
    BackupConfig c;
    c.caption = "caption";
    c.edition = 0;
    c.accountSets = {{true, "", "ACME.AIS", "ACME.AIS"}};
    c.selectedAccountSets = {"ACME.AIS"};
    c.accountFolder = accounts();
    c.localFolder = backups();
    c.compressionLevel = 1;
    c.archivePassword = kPassword;
    c.keepCount = 1;
    c.remoteBackup = true;
    c.remoteFolder = share_->sharePath;
    c.remoteUser = share_->user;
    c.remotePassword = share_->password;
    c.offsite = Offsite();
    return c;
  }

  BackupRunSummary Run(const BackupConfig& config, bool refuseSmallPuts = false) {
    std::atomic<bool> configured{true};
    BackupServices services =
        testing::TestBackupServices(log_, *clock_, sql_, records_, share_->port);
    services.applicationFolder = app();
    services.objectStore = [refuseSmallPuts](const OffsiteSettings& s) {
      std::unique_ptr<ObjectStore> store = MakeS3ObjectStore(s);
      if (refuseSmallPuts) store = std::make_unique<RefusingSmallPuts>(std::move(store));
      return store;
    };
    return BackupThreadProc(config, configured, services).value();
  }

  // The bucket's current keys under `prefix`.
  std::vector<std::string> Keys(const std::string& prefix) const {
    std::vector<std::string> keys;
    for (const StoredObject& v : MakeS3ObjectStore(Offsite())->ListVersions(prefix))
      if (!v.deleteMarker) keys.push_back(v.key);
    std::sort(keys.begin(), keys.end());
    return keys;
  }

  std::string BucketObject(const std::string& key) const {
    const std::string local = dir_ / "fetched";
    fs::remove(local);
    MakeS3ObjectStore(Offsite())->Download(key, "", local, {});
    return ReadWhole(local);
  }

  std::string LocalCatalogue() const { return backups() + "/" + kCatalogueFolderName; }
  std::string ShareCatalogue() const { return share_->localFolder + "/" + kCatalogueFolderName; }

  bool Logged(const std::string& start) const {
    const auto lines = log_.lines();
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& l) { return l.rfind(start, 0) == 0; });
  }

  const testing::SambaShare* share_ = nullptr;
  const testing::S3Server* s3_ = nullptr;
  std::string bucket_;
};

// Three runs a day apart, keep 1: after each, every side holds this run's
// archive and exactly its manifest, which reads back as authentic with the
// digests of the archive and of the ledger in it, and holds no password.
TEST_F(ManifestJobTest, EachSideHoldsOneAuthenticManifestPerKeptArchive) {
  for (int run = 0; run < 3; ++run) {
    SCOPED_TRACE("run " + std::to_string(run + 1));
    log_.Clear();
    const std::string archive = "ACME" + BackupStamp(clock_->LocalNow()) + ".7z";
    const BackupConfig config = Config();
    ASSERT_TRUE(Run(config).Complete(config)) << ::testing::PrintToString(log_.lines());

    const std::string manifest = archive + ".json";
    EXPECT_EQ(FilesIn(LocalCatalogue()), std::vector<std::string>{manifest});
    EXPECT_EQ(FilesIn(ShareCatalogue()), std::vector<std::string>{manifest});
    EXPECT_EQ(Keys(kCataloguePrefix), std::vector<std::string>{kCataloguePrefix + manifest});
    EXPECT_EQ(Keys(kPrefix),
              (std::vector<std::string>{kPrefix + archive, kCataloguePrefix + manifest}))
        << "the earlier archives went with their manifests";

    const std::string archiveSha = Sha256OfFile(backups() + "/" + archive);
    const std::string texts[] = {ReadWhole(LocalCatalogue() + "/" + manifest),
                                 ReadWhole(ShareCatalogue() + "/" + manifest),
                                 BucketObject(kCataloguePrefix + manifest)};
    ManifestReader reader(kPassword);
    for (const std::string& text : texts) {
      const ManifestReading read = reader.Read(text);
      ASSERT_TRUE(read.Authentic()) << read.reason << "\n" << text;
      const BackupManifest& m = *read.manifest;
      EXPECT_EQ(m.accountSet, "ACME.AIS");
      EXPECT_EQ(m.edition, 0);
      EXPECT_EQ(m.archiveName, archive);
      EXPECT_EQ(m.stamp, archive.substr(4, 14));
      EXPECT_EQ(m.archiveSha256, archiveSha);
      EXPECT_EQ(m.archiveBytes, fs::file_size(backups() + "/" + archive));
      EXPECT_EQ(m.backupName, "ACME" + m.stamp + ".bak");
      EXPECT_EQ(m.backupSha256, Sha256Hex(std::string(30000, 'A')));
      EXPECT_EQ(m.backupBytes, 30000u);
      EXPECT_EQ(m.applicationFolder, ApplicationFolderIdentity(app()));
      EXPECT_FALSE(m.machine.empty());
      EXPECT_FALSE(m.version.empty());
      EXPECT_TRUE(m.encrypted);
      for (const std::string& secret : {std::string(kPassword), share_->password, s3_->secretKey})
        EXPECT_EQ(text.find(secret), std::string::npos) << "no secret in a manifest";
    }
    EXPECT_EQ(texts[1], texts[0]) << "the share's is the local one";
    clock_->Advance(std::chrono::hours(24));
  }
}

// A manifest that cannot be written on one side: its own line, the run
// incomplete (the command line's exit 1), the archive verified and recorded
// there as in a good run, and the other sides' manifests in place.
TEST_F(ManifestJobTest, AManifestThatCannotBeWrittenIsItsSidesFailure) {
  enum class Side { kLocal, kShare, kBucket };
  const struct {
    const char* name;
    Side side;
    bool link;  // the local catalogue folder a link to another folder
  } cases[] = {{"local", Side::kLocal, false},
               {"local link", Side::kLocal, true},
               {"share", Side::kShare, false},
               {"bucket", Side::kBucket, false}};
  const std::string elsewhere = dir_ / "elsewhere";
  fs::create_directories(elsewhere);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    log_.Clear();
    // A file where the catalogue folder would be, or a link put there.
    for (const std::string& folder : {LocalCatalogue(), ShareCatalogue()}) fs::remove_all(folder);
    if (c.link)
      fs::create_directory_symlink(elsewhere, LocalCatalogue());
    else if (c.side == Side::kLocal)
      WriteFile(LocalCatalogue(), "in the way");
    if (c.side == Side::kShare) WriteFile(ShareCatalogue(), "in the way");
    const std::size_t rowsBefore = BackupTable(SettingsDatabase(app())).List().size();
    const std::string stamp = BackupStamp(clock_->LocalNow());
    const std::string archive = "ACME" + stamp + ".7z";
    const BackupConfig config = Config();

    const BackupRunSummary summary = Run(config, c.side == Side::kBucket);
    EXPECT_FALSE(summary.Complete(config));
    EXPECT_EQ(summary.ShortSets(config), 1);
    ASSERT_EQ(summary.results.size(), 1u);
    EXPECT_TRUE(summary.results[0].archived && summary.results[0].onShare &&
                summary.results[0].offsite)
        << "the archive itself is verified on every side";
    const std::string where =
        c.side == Side::kLocal ? backups() + "/veltora-catalog/" + archive + ".json"
        : c.side == Side::kShare
            ? share_->sharePath + "\\veltora-catalog\\" + archive + ".json"
            : MakeS3ObjectStore(Offsite())->UrlOf(kCataloguePrefix + archive + ".json");
    EXPECT_TRUE(Logged("写入备份清单" + where + "失败！导致失败可能的原因为：" +
                       (c.link ? "备份清单文件夹是一个符号链接" : "")))
        << ::testing::PrintToString(log_.lines());
    EXPECT_TRUE(FilesIn(elsewhere).empty()) << "nothing written through a link";
    EXPECT_EQ(log_.lines().back(),
              "备份线程执行完毕，但有1个账套没有完成全部备份步骤，或有备份记录未能写入，"
              "详情请查看本日志！");

    // The rows of a good run: the local one with the password, the share's
    // and the bucket's copies; no failure row.
    auto rows = BackupTable(SettingsDatabase(app())).List();
    ASSERT_EQ(rows.size() - rowsBefore, 3u);
    rows.resize(3);
    int local = 0, share = 0, bucket = 0;
    for (const auto& r : rows) {
      EXPECT_EQ(r.archivePassword, kPassword) << r.file;
      local += r.succeeded == std::optional<bool>(true) && r.file == backups() + "/ACME" + stamp;
      share += r.remark == "远程备份";
      bucket += r.remark == "异地备份";
    }
    EXPECT_EQ(std::vector<int>({local, share, bucket}), std::vector<int>({1, 1, 1}));

    // The sides that could take theirs have them.
    EXPECT_EQ(fs::exists(LocalCatalogue() + "/" + archive + ".json"), c.side != Side::kLocal);
    if (c.link) fs::remove(LocalCatalogue());
    EXPECT_EQ(fs::exists(ShareCatalogue() + "/" + archive + ".json"), c.side != Side::kShare);
    const auto keys = Keys(kCataloguePrefix);
    EXPECT_EQ(std::count(keys.begin(), keys.end(), kCataloguePrefix + archive + ".json"),
              c.side == Side::kBucket ? 0 : 1);
    clock_->Advance(std::chrono::hours(24));
  }
}

// Another user who may write the share changes a manifest there, or puts one
// of their own in its place: neither reads as authentic under the password.
TEST_F(ManifestJobTest, AManifestChangedOnTheShareIsRefused) {
  const BackupConfig config = Config();
  ASSERT_TRUE(Run(config).Complete(config)) << ::testing::PrintToString(log_.lines());
  const std::string archive = "ACME" + BackupStamp(clock_->LocalNow()) + ".7z";
  const std::string path = ShareCatalogue() + "/" + archive + ".json";
  const std::string written = ReadWhole(path);
  ManifestReader reader(kPassword);
  ASSERT_TRUE(reader.Read(written).Authentic());

  // A copy of another archive's bytes under this one's name, its digest
  // written in to match.
  const ManifestReading read = reader.Read(written);
  std::string altered = written;
  altered.replace(altered.find(read.manifest->archiveSha256), 64, Sha256Hex("another archive"));
  WriteFile(path, altered);
  const ManifestReading changed = reader.Read(ReadWhole(path));
  EXPECT_EQ(changed.status, ManifestReading::Status::kAltered);
  EXPECT_FALSE(changed.manifest);
  EXPECT_EQ(changed.reason,
            "备份清单的校验码不符：清单在备份后被改动过或是他人放置的，或者不是用这个压缩密码写的");

  // One written from scratch by someone without the password.
  BackupManifest planted = *read.manifest;
  planted.archiveSha256 = Sha256Hex("another archive");
  WriteFile(path, ManifestWriter("guessed", planted.applicationFolder, 1000).Write(planted));
  EXPECT_EQ(reader.Read(ReadWhole(path)).status, ManifestReading::Status::kAltered);
  WriteFile(path, ManifestWriter("", planted.applicationFolder).Write(planted));
  EXPECT_EQ(reader.Read(ReadWhole(path)).status, ManifestReading::Status::kMalformed)
      << "an unauthenticated one claiming an encrypted archive";
}

}  // namespace
}  // namespace veltora
