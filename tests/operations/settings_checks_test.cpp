#include "operations/settings_checks.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "accounts/messages.h"
#include "operations/messages.h"

namespace veltora {
namespace {

#ifdef _WIN32
constexpr char kLocalFolder[] = "C:\\bak";
#else
constexpr char kLocalFolder[] = "/srv/bak";
#endif
constexpr char kShareFolder[] = "\\\\nas\\bak";

SettingsDraft SavableDraft() {
  SettingsDraft d;
  d.accountSets = {{.ticked = true, .number = "", .name = "a.AIS", .database = "a.AIS"}};
  d.serverUser = "  admin ";
  d.localBackup = true;
  d.localFolder = std::string(" ") + kLocalFolder;
  d.connectTimeout = "15";
  d.commandTimeout = "3000";
  d.backupTime = "2:5:0";
  d.keepCount = "7";
  d.compressionLevel = 3;
  return d;
}

class FakePlaces final : public SettingsCheckPlaces {
 public:
  bool shareReachable = true;
  void EnsureSqlServerRunning() override {}
  bool FolderExists(const std::string& folder) override { return folder == kLocalFolder; }
  bool IsFolderWritable(const std::string&) override { return true; }
  bool TrialConnection(const std::string& user, const std::string&, const SqlTimeouts&,
                       std::string& error) override {
    error = "login failed for " + user;
    return false;
  }
  bool ConnectShare(const std::string&, const std::string&, const std::string&) override {
    return shareReachable;
  }
};

SettingsCheckOutcome Check(SettingsDraft& draft, bool shareReachable = true) {
  FakePlaces places;
  places.shareReachable = shareReachable;
  return CheckSettingsForSave(draft, places);
}

TEST(SettingsChecksTest, SavableDraftPassesInItsNormalForm) {
  SettingsDraft draft = SavableDraft();
  draft.archivePassword = "old";
  draft.passwordChange = ArchivePasswordEntries{"old", "new", "new"};
  const SettingsCheckOutcome o = Check(draft);
  EXPECT_TRUE(o.passed);
  EXPECT_TRUE(o.refusals.empty());
  EXPECT_EQ(o.newArchivePassword, "new");
  EXPECT_TRUE(o.backupTimeAccepted);
  EXPECT_EQ(draft.serverUser, "admin");
  EXPECT_EQ(draft.localFolder, kLocalFolder);
  EXPECT_EQ(draft.backupTime, "02:05:00");
  const SettingsRow row = SettingsRowOf(draft);
  EXPECT_EQ(row.keepCount, 7);
  EXPECT_EQ(row.backupTime, "02:05:00");
  EXPECT_EQ(row.compressionLevel, "标准");
}

// The first failed check answers, with its text and its field; several faults
// at once show which comes first.
TEST(SettingsChecksTest, FirstFailedCheckStopsTheSave) {
  struct Case {
    const char* name;
    std::function<void(SettingsDraft&)> change;
    std::string text;
    std::optional<SettingsField> field;
  };
  const Case cases[] = {
      {"backup running",
       [](auto& d) {
         d.backupRunning = true;
         d.keepCount = "x";
       },
       op_msg::kSaveWhileBackupRuns, std::nullopt},
      {"no account sets", [](auto& d) { d.accountSets.clear(); }, op_msg::kChooseAccountSets,
       std::nullopt},
      {"tab in share password before timeouts",
       [](auto& d) {
         d.sharePassword = "a\tb";
         d.connectTimeout = "0";
       },
       op_msg::kSharePasswordControlCharacter, SettingsField::kSharePassword},
      {"old archive password wrong",
       [](auto& d) {
         d.passwordChange = ArchivePasswordEntries{"x", "n", "n"};
       },
       op_msg::kOldPasswordWrong, SettingsField::kOldArchivePassword},
      {"new archive passwords differ",
       [](auto& d) {
         d.passwordChange = ArchivePasswordEntries{"", "n", "m"};
       },
       op_msg::kPasswordMismatch, SettingsField::kConfirmArchivePassword},
      {"connect timeout before command timeout",
       [](auto& d) {
         d.connectTimeout = "61x";
         d.commandTimeout = "1";
       },
       op_msg::kConnectTimeoutInvalid, SettingsField::kConnectTimeout},
      {"empty SQL user", [](auto& d) { d.edition = 2; }, accounts_msg::kEnterSqlUser,
       SettingsField::kSqlUser},
      {"trial connection names the driver's text",
       [](auto& d) {
         d.edition = 2;
         d.sqlUser = "sa";
       },
       std::string(accounts_msg::kCannotConnect) + "login failed for sa", SettingsField::kSqlUser},
      {"nothing ticked", [](auto& d) { d.accountSets[0].ticked = false; },
       op_msg::kChooseAccountSets, std::nullopt},
      {"local folder missing", [](auto& d) { d.localFolder = std::string(kLocalFolder) + "2"; },
       op_msg::kLocalFolderInvalid, SettingsField::kLocalFolder},
      {"local folder relative", [](auto& d) { d.localFolder = "bak"; },
       op_msg::kLocalFolderNotAbsolute, SettingsField::kLocalFolder},
      {"share folder local",
       [](auto& d) {
         d.shareBackup = true;
         d.shareUser = "u";
         d.shareFolder = kLocalFolder;
       },
       op_msg::kRemoteFolderLocalOnSave, SettingsField::kShareFolder},
      {"bad time before keep count",
       [](auto& d) {
         d.backupTime = "25:00";
         d.keepCount = "-1";
       },
       op_msg::kBackupTimeInvalid, SettingsField::kBackupTime},
      {"keep count", [](auto& d) { d.keepCount = "501"; }, op_msg::kKeepCountInvalid,
       SettingsField::kKeepCount},
      {"neither side", [](auto& d) { d.localBackup = false; }, op_msg::kChooseLocalOrRemote,
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SettingsDraft draft = SavableDraft();
    c.change(draft);
    const SettingsCheckOutcome o = Check(draft);
    EXPECT_FALSE(o.passed);
    ASSERT_EQ(o.refusals.size(), 1u);
    EXPECT_EQ(o.refusals[0].text, c.text);
    EXPECT_EQ(o.refusals[0].field, c.field);
    EXPECT_TRUE(o.refusals[0].stop);
  }
}

// A share that cannot be reached today, or a remote backup without a folder,
// is a word: the save goes on.
TEST(SettingsChecksTest, ShareWordsLetTheSaveGoOn) {
  SettingsDraft draft = SavableDraft();
  draft.shareBackup = true;
  draft.shareUser = "u";
  draft.shareFolder = kShareFolder;
  SettingsCheckOutcome o = Check(draft, /*shareReachable=*/false);
  EXPECT_TRUE(o.passed);
  ASSERT_EQ(o.refusals.size(), 1u);
  EXPECT_EQ(o.refusals[0].text, op_msg::kShareUnreachable);
  EXPECT_FALSE(o.refusals[0].stop);

  draft.shareFolder = "  ";
  o = Check(draft);
  EXPECT_TRUE(o.passed);
  ASSERT_EQ(o.refusals.size(), 1u);
  EXPECT_EQ(o.refusals[0].text, op_msg::kEnterRemoteFolder);
}

}  // namespace
}  // namespace veltora
