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

struct Outcome {
  bool passed = false;
  std::vector<SettingsRefusal> refusals;
  std::vector<std::pair<SettingsField, std::string>> normalised;
};

Outcome Check(SettingsDraft draft, bool shareReachable = true) {
  Outcome o;
  SettingsCheckServices s;
  s.folderExists = [](const std::string& f) { return f == kLocalFolder; };
  s.isFolderWritable = [](const std::string&) { return true; };
  s.trialConnection = [](const std::string& user, const std::string&, std::string& error) {
    error = "login failed for " + user;
    return false;
  };
  s.connectShare = [shareReachable](const std::string&, const std::string&, const std::string&) {
    return shareReachable;
  };
  s.archivePasswordRefused = [] { return false; };
  s.normalised = [&o](SettingsField f, const std::string& t) { o.normalised.emplace_back(f, t); };
  o.passed = CheckSettingsForSave(draft, s, [&o](const SettingsRefusal& r) {
    o.refusals.push_back(r);
  });
  return o;
}

TEST(SettingsChecksTest, SavableDraftPassesInItsNormalForm) {
  const Outcome o = Check(SavableDraft());
  EXPECT_TRUE(o.passed);
  EXPECT_TRUE(o.refusals.empty());
  const std::vector<std::pair<SettingsField, std::string>> expected = {
      {SettingsField::kServerUser, "admin"},   {SettingsField::kShareUser, ""},
      {SettingsField::kLocalFolder, kLocalFolder}, {SettingsField::kShareFolder, ""},
      {SettingsField::kBackupTime, "02:05:00"},
  };
  EXPECT_EQ(o.normalised, expected);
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
      {"backup running", [](auto& d) { d.backupRunning = true; d.keepCount = "x"; },
       op_msg::kSaveWhileBackupRuns, std::nullopt},
      {"no account sets", [](auto& d) { d.accountSets.clear(); }, op_msg::kChooseAccountSets,
       std::nullopt},
      {"tab in share password before timeouts",
       [](auto& d) { d.sharePassword = "a\tb"; d.connectTimeout = "0"; },
       op_msg::kSharePasswordControlCharacter, SettingsField::kSharePassword},
      {"connect timeout before command timeout",
       [](auto& d) { d.connectTimeout = "61x"; d.commandTimeout = "1"; },
       op_msg::kConnectTimeoutInvalid, SettingsField::kConnectTimeout},
      {"empty SQL user", [](auto& d) { d.sqlEdition = true; }, accounts_msg::kEnterSqlUser,
       SettingsField::kSqlUser},
      {"trial connection names the driver's text",
       [](auto& d) { d.sqlEdition = true; d.sqlUser = "sa"; },
       std::string(accounts_msg::kCannotConnect) + "login failed for sa", SettingsField::kSqlUser},
      {"nothing ticked", [](auto& d) { d.accountSets[0].ticked = false; },
       op_msg::kChooseAccountSets, std::nullopt},
      {"local folder missing", [](auto& d) { d.localFolder = std::string(kLocalFolder) + "2"; },
       op_msg::kLocalFolderInvalid, SettingsField::kLocalFolder},
      {"local folder relative", [](auto& d) { d.localFolder = "bak"; },
       op_msg::kLocalFolderNotAbsolute, SettingsField::kLocalFolder},
      {"share folder local", [](auto& d) { d.shareBackup = true; d.shareUser = "u"; d.shareFolder = kLocalFolder; },
       op_msg::kRemoteFolderLocalOnSave, SettingsField::kShareFolder},
      {"bad time before keep count", [](auto& d) { d.backupTime = "25:00"; d.keepCount = "-1"; },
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
    const Outcome o = Check(draft);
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
  Outcome o = Check(draft, /*shareReachable=*/false);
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
