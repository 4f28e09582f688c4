// The off-site stage against an in-memory bucket that fails on command: the
// uploads with their lock, lines, rows and own records; a dead endpoint costs
// one attempt per run; no upload without Object Lock when lock days are set;
// the pruning touches only this folder's own, unlocked objects under the
// prefix; and the run's verdict counts the side.
#include "engine/offsite_stage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "base/path.h"
#include "base/sha256.h"
#include "engine/backup_manifest.h"
#include "engine/manifest_files.h"
#include "settings/archive_catalogue.h"
#include "settings/backup_table.h"
#include "settings/settings_database.h"
#include "settings/sqlite_backup_records.h"
#include "support/fakes.h"
#include "support/job_fixture.h"
#include "support/memory_object_store.h"
#include "support/temp_dir.h"

namespace veltora {
namespace {

namespace fs = std::filesystem;
using testing::MemoryBucket;
using testing::MemoryStoreFactory;
using testing::RecordingLog;
using testing::TempDir;
using testing::WriteFile;

constexpr char kFolderUrl[] = "http://s3.test:7480/bucket/pc1/";
constexpr char kAcme[] = "ACME20240503013000.7z";
constexpr char kBeta[] = "BETA20240503013000.7z";

std::string Url(const std::string& name) { return kFolderUrl + name; }

// Throws `fault` on the first call that starts with `call`.
std::function<void(const std::string&)> FailOn(const std::string& call, StoreFault fault,
                                               const std::string& reason) {
  return [=](const std::string& c) {
    if (c.compare(0, call.size(), call) == 0) throw StoreError(fault, reason);
  };
}

bool Contains(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// This run's two archives, tested good, in the local folder; a fresh settings
// database and an empty bucket.
class StageRun {
 public:
  StageRun() : records_(app()) {
    for (const auto& d : {app(), local()}) fs::create_directories(d);
    InstallSettingsDatabase(VELTORA_BUILT_SETTINGS_DB, app());
    for (const std::string series : {"ACME", "BETA"}) {
      LocalResult r;
      r.account = series;
      r.series = series;
      r.backupName = series + "20240503013000";
      r.localFile = JoinPath(local(), r.backupName);
      r.succeeded = true;
      r.archived = true;
      r.digests = BackupDigests{r.backupName + ".bak", Sha256Hex("c-" + series), 10,
                                Sha256Hex("a-" + series), 5};
      WriteFile(r.localFile + ".7z", series);
      results_.push_back(r);
    }
  }

  std::string app() const { return dir_ / "app"; }
  std::string local() const { return dir_ / "local"; }

  BackupConfig Config() const {
    BackupConfig c;
    c.edition = 2;
    c.accountSets = {{true, "001", "ACME", "AIS_ACME"}, {true, "002", "BETA", "AIS_BETA"}};
    c.selectedAccountSets = {"ACME", "BETA"};
    c.localFolder = WithTrailingSeparator(local());
    c.keepCount = 5;
    c.compressionLevel = 1;
    c.archivePassword = "k";
    c.offsite.enabled = true;
    c.offsite.prefix = "pc1/";
    c.offsite.lockDays = 1;
    c.offsite.keep = 2;
    return c;
  }

  bool Stage(const BackupConfig& c) {
    const ManifestFiles manifests(c, ".7z", clock_, {"PC-1", app(), "2.1.0", local(), {}});
    return RunOffsiteStage(
        c, results_, ".7z",
        {log_, clock_, factory_, records_, {}, rowsLost_, pruneFailed_, &manifests});
  }

  std::vector<BackupTableRow> Rows() const { return BackupTable(SettingsDatabase(app())).List(); }
  std::vector<bool> Stored() const { return {results_[0].offsite, results_[1].offsite}; }

  TempDir dir_;
  SqliteBackupRecordsFactory records_;
  RecordingLog log_;
  MemoryBucket bucket_;
  ObjectStoreFactory factory_ = MemoryStoreFactory(bucket_);
  std::vector<LocalResult> results_;
  std::set<std::string> pruneFailed_;
  int rowsLost_ = 0;
  testing::FixedClock clock_{{2024, 5, 3, 1, 30, 0, 5}};
};

class OffsiteStageTest : public ::testing::Test, protected StageRun {};

TEST_F(OffsiteStageTest, UploadsEachArchiveLockedWithItsLineRowAndOwnRecord) {
  bucket_.staleUploads = 2;
  ASSERT_TRUE(Stage(Config()));
  EXPECT_EQ(Stored(), (std::vector<bool>{true, true}));
  EXPECT_EQ(bucket_.calls,
            (std::vector<std::string>{
                "Open", "CheckBucket lock", "AbortStaleUploads pc1/",
                "Upload pc1/ACME20240503013000.7z 1 GOVERNANCE",
                "PutSmall pc1/veltora-catalog/ACME20240503013000.7z.json 1 GOVERNANCE",
                "Upload pc1/BETA20240503013000.7z 1 GOVERNANCE",
                "PutSmall pc1/veltora-catalog/BETA20240503013000.7z.json 1 GOVERNANCE",
                "ListVersions pc1/"}));
  // Each manifest, locked like its archive, reads back as authentic under the
  // archive password with the archive's digests.
  ManifestReader reader("k");
  for (const std::string series : {"ACME", "BETA"}) {
    const ManifestReading read = reader.Read(
        bucket_.smallObjects["pc1/veltora-catalog/" + series + "20240503013000.7z.json"]);
    ASSERT_TRUE(read.Authentic()) << read.reason;
    EXPECT_EQ(read.manifest->archiveName, series + "20240503013000.7z");
    EXPECT_EQ(read.manifest->archiveSha256, Sha256Hex("a-" + series));
    EXPECT_EQ(read.manifest->backupName, series + "20240503013000.bak");
    EXPECT_EQ(read.manifest->stamp, "20240503013000");
    EXPECT_EQ(read.manifest->machine, "PC-1");
    EXPECT_TRUE(read.manifest->encrypted);
  }
  const std::string folder = WithTrailingSeparator(local());
  EXPECT_EQ(log_.lines(), (std::vector<std::string>{
                              "已清理上次中断时留在异地存储中的2个未完成的上传！",
                              "成功将" + folder + kAcme + "上传到异地存储" + Url(kAcme) + "！",
                              "成功将" + folder + kBeta + "上传到异地存储" + Url(kBeta) + "！",
                              std::string("成功对异地存储") + kFolderUrl +
                                  "的ACME??????????????.7z文件执行筛选与删除操作！",
                              std::string("成功对异地存储") + kFolderUrl +
                                  "的BETA??????????????.7z文件执行筛选与删除操作！"}));
  const auto rows = Rows();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].accountSet, "BETA");
  EXPECT_EQ(rows[0].file, Url(kBeta));
  EXPECT_EQ(rows[0].remark, "异地备份");
  EXPECT_EQ(rows[0].archivePassword, "k");
  EXPECT_FALSE(rows[0].succeeded.has_value());

  SettingsDatabase db(app());
  auto own = ArchiveCatalogue(db).ListFiles("offsite", kFolderUrl);
  std::sort(own.begin(), own.end());
  EXPECT_EQ(own, (std::vector<std::string>{kAcme, kBeta}));
  const auto digests = ArchiveCatalogue(db).ListDigests();
  ASSERT_EQ(digests.size(), 2u);
  for (const auto& d : digests) {
    EXPECT_EQ(d.side, "offsite");
    EXPECT_EQ(d.folder, kFolderUrl);
    EXPECT_EQ(d.archiveSha256, Sha256Hex("a-" + d.fileName.substr(0, 4)))
        << "the local archive's digests";
  }
  EXPECT_EQ(rowsLost_, 0);
}

// Every failure: a line with the reason, a failure row for each archive not
// stored. A dead endpoint is tried once a run; another refusal costs only its
// own archive; without Object Lock nothing is uploaded at all.
TEST(OffsiteStage, FailuresFailTheirArchivesAndADeadEndpointIsTriedOnce) {
  struct Case {
    const char* name;
    std::string failingCall;
    StoreFault fault;
    bool objectLock;
    std::vector<std::string> uploads;  // the keys tried
    std::vector<bool> stored;
    bool stageOk;
  };
  const std::string acme = "Upload pc1/ACME20240503013000.7z 1 GOVERNANCE";
  const std::string beta = "Upload pc1/BETA20240503013000.7z 1 GOVERNANCE";
  const std::vector<Case> cases = {
      {"stalled at the check",
       "CheckBucket",
       StoreFault::kTimeout,
       true,
       {},
       {false, false},
       false},
      {"unreachable at the first upload",
       "Upload",
       StoreFault::kUnreachable,
       true,
       {acme},
       {false, false},
       false},
      {"wrong credentials",
       "CheckBucket",
       StoreFault::kCredentials,
       true,
       {},
       {false, false},
       false},
      {"no lock on the bucket", "", StoreFault::kNoLock, false, {}, {false, false}, false},
      {"a version the server would not lock",
       "Upload pc1/ACME",
       StoreFault::kNotLocked,
       true,
       {acme, beta},
       {false, true},
       true},
      {"quota on one archive",
       "Upload pc1/ACME",
       StoreFault::kQuota,
       true,
       {acme, beta},
       {false, true},
       true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    StageRun run;
    const std::string why =
        k.objectLock ? "the endpoint said no" : "the bucket does not have Object Lock enabled";
    run.bucket_.objectLock = k.objectLock;
    if (!k.failingCall.empty()) run.bucket_.fault = FailOn(k.failingCall, k.fault, why);

    EXPECT_EQ(run.Stage(run.Config()), k.stageOk);
    EXPECT_EQ(run.bucket_.CallsNamed("Upload"), k.uploads);
    EXPECT_EQ(run.Stored(), k.stored);
    if (!k.stageOk) {
      EXPECT_TRUE(run.bucket_.CallsNamed("ListVersions").empty()) << "no pruning";
    }
    const auto rows = run.Rows();
    const auto lines = run.log_.lines();
    for (std::size_t i = 0; i < 2; ++i) {
      if (k.stored[i]) continue;
      const auto& result = run.results_[i];
      const std::string name = result.backupName + ".7z";
      EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [&](const BackupTableRow& r) {
        return r.accountSet == result.account && r.file == Url(name) && r.succeeded == false &&
               r.remark == "异地备份失败：" + why;
      })) << name;
      EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& l) {
        return l.rfind("无法将" + WithTrailingSeparator(run.local()) + name + "上传到异地存储" +
                           Url(name),
                       0) == 0 &&
               l.ends_with("导致失败可能的原因为：" + why);
      })) << ::testing::PrintToString(lines);
      EXPECT_TRUE(fs::exists(JoinPath(run.local(), name))) << "the local archive stays";
    }
    if (k.uploads.size() == 1 && !k.stored[1]) {
      EXPECT_TRUE(Contains(lines, "无法将" + WithTrailingSeparator(run.local()) + kBeta +
                                      "上传到异地存储" + Url(kBeta) +
                                      "，异地存储已无法连接，不再尝试，异地备份失败！"
                                      "导致失败可能的原因为：" +
                                      why))
          << ::testing::PrintToString(lines);
    }
  }
}

// Keep 2 of ACME: this run's object and the newest earlier own one stay. Of
// the older own ones, a locked one waits (said once for all of them), an
// expired one goes, and every version of a pruned key goes, its delete marker
// too, and so does a pruned archive's manifest; a manifest still locked holds
// its archive back with it. Another agent's object, one below a subfolder and
// one outside the prefix are neither counted nor touched.
TEST_F(OffsiteStageTest, PrunesOnlyOwnUnlockedObjectsUnderThePrefixAndEveryVersion) {
  struct Object {
    std::string key;
    bool own;
    std::vector<std::string> versions;  // retain-until of each; "marker": a delete marker
    bool remains;
  };
  const std::string locked = "2999-01-01T00:00:00.000Z";
  const std::string expired = "2024-04-30T00:00:00.000Z";
  const std::vector<Object> objects = {
      {"pc1/ACME20240426013000.7z", true, {""}, true},
      {"pc1/veltora-catalog/ACME20240426013000.7z.json", false, {locked}, true},
      {"pc1/ACME20240427013000.7z", true, {expired}, false},
      {"pc1/veltora-catalog/ACME20240427013000.7z.json", false, {expired}, false},
      {"pc1/ACME20240428013000.7z", false, {""}, true},
      {"pc1/ACME20240429013000.7z", true, {locked}, true},
      {"pc1/ACME20240430013000.7z", true, {"", locked}, true},
      {"pc1/ACME20240501013000.7z", true, {"", "marker", ""}, false},
      {"pc1/ACME20240502013000.7z", true, {""}, true},
      {"pc1/old/ACME20240401013000.7z", true, {""}, true},
      {"pc2/ACME20240401013000.7z", true, {""}, true},
  };
  SettingsDatabase db(app());
  for (const Object& o : objects) {
    for (const std::string& v : o.versions)
      bucket_.Put(o.key, v == "marker" ? "" : v, v == "marker");
    const std::string name = o.key.substr(o.key.find('/') + 1);
    if (o.own)
      ArchiveCatalogue(db).Record("offsite", o.key.starts_with("pc1/") ? kFolderUrl : "elsewhere/",
                                  name, name.substr(4, 14));
  }

  ASSERT_TRUE(Stage(Config()));
  const auto keys = bucket_.Keys();
  for (const Object& o : objects)
    EXPECT_EQ(std::count(keys.begin(), keys.end(), o.key) != 0, o.remains) << o.key;
  EXPECT_TRUE(Contains(keys, std::string("pc1/") + kAcme)) << "this run's object stays";
  EXPECT_EQ(bucket_.CallsNamed("DeleteVersion").size(), 5u)
      << "one expired version with its manifest, and three of one key with its marker: "
      << ::testing::PrintToString(bucket_.calls);
  const auto lines = log_.lines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(),
                       "异地存储中有应删除的旧备份仍在锁定期内，留待以后的备份删除！"),
            1);
  EXPECT_TRUE(Contains(lines, "删除异地存储中的旧备份" + Url("ACME20240501013000.7z") + "成功！"));
  auto own = ArchiveCatalogue(db).ListFiles("offsite", kFolderUrl);
  std::sort(own.begin(), own.end());
  EXPECT_EQ(own, (std::vector<std::string>{"ACME20240426013000.7z", "ACME20240429013000.7z",
                                           "ACME20240430013000.7z", "ACME20240502013000.7z", kAcme,
                                           kBeta, "old/ACME20240401013000.7z"}))
      << "a deleted object is forgotten, a locked one stays recorded for a later run";
  EXPECT_TRUE(pruneFailed_.empty());
}

// The whole run with the side on: a set is complete only once its archive is
// stored off-site too; a failing side makes the run incomplete (exit 1) and
// leaves the local backups as they were.
class OffsiteJobTest : public job_test::BackupJobTest {
 protected:
  std::optional<BackupRunSummary> RunWith(const BackupConfig& config) {
    std::atomic<bool> configured{true};
    BackupServices services = testing::TestBackupServices(log_, *clock_, sql_, records_);
    services.objectStore = MemoryStoreFactory(bucket_);
    return BackupThreadProc(config, configured, services);
  }
  int StoredRows() const {
    int stored = 0;
    for (const auto& row : Rows()) stored += row.remark == "异地备份" ? 1 : 0;
    return stored;
  }
  MemoryBucket bucket_;
};

TEST_F(OffsiteJobTest, TheVerdictCountsTheOffsiteSide) {
  struct Case {
    const char* name;
    std::string failingCall;
    StoreFault fault;
    int shortSets;
    int storedRows;
  };
  const std::vector<Case> cases = {
      {"stored", "", StoreFault::kOther, 0, 2},
      {"one refused", "Upload pc1/B", StoreFault::kQuota, 1, 1},
      {"endpoint down", "CheckBucket", StoreFault::kTimeout, 2, 0},
      {"a manifest refused", "PutSmall pc1/veltora-catalog/B", StoreFault::kRefused, 1, 2},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    for (const auto& f : fs::directory_iterator(backups())) fs::remove_all(f.path());
    log_.Clear();
    bucket_ = MemoryBucket();
    if (!k.failingCall.empty()) bucket_.fault = FailOn(k.failingCall, k.fault, "no");
    WriteFile(dir_ / "accounts/A.AIS", "a");
    WriteFile(dir_ / "accounts/B.AIS", "b");
    BackupConfig config = FileConfig({{true, "", "A.AIS", "A.AIS"}, {true, "", "B.AIS", "B.AIS"}});
    config.offsite.enabled = true;
    config.offsite.prefix = "pc1/";
    config.offsite.keep = 0;

    const int storedBefore = StoredRows();
    const auto summary = RunWith(config);
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->ShortSets(config), k.shortSets);
    EXPECT_EQ(summary->Complete(config), k.shortSets == 0);
    EXPECT_EQ(testing::FilesIn(backups()).size(), 3u)
        << "the local backups stay, with their manifests' folder";
    EXPECT_EQ(StoredRows() - storedBefore, k.storedRows)
        << "a manifest that failed leaves its archive's rows";
    const std::string closing =
        k.shortSets == 0
            ? std::string("备份线程成功执行了备份操作！")
            : "备份线程执行完毕，但有" + std::to_string(k.shortSets) +
                  "个账套没有完成全部备份步骤，或有备份记录未能写入，详情请查看本日志！";
    EXPECT_EQ(log_.lines().back(), closing);
  }
}

}  // namespace
}  // namespace veltora
