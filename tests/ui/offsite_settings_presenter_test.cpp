#include "ui/offsite_settings_presenter.h"

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "operations/messages.h"
#include "operations/offsite_probe.h"
#include "settings/messages.h"
#include "settings/offsite_settings_table.h"
#include "support/memory_object_store.h"
#include "support/temp_dir.h"
#include "ui/messages.h"

namespace veltora {
namespace {

using testing::MemoryBucket;
using testing::TempDir;

// The dialog in memory; tasks for the window's thread wait for Flush, so a
// test sees the dialog while the test of the bucket is out.
struct MemoryOffsiteView final : OffsiteSettingsView {
  std::string Text(OffsiteField f) const override {
    const auto it = texts.find(f);
    return it == texts.end() ? "" : it->second;
  }
  void SetText(OffsiteField f, const std::string& text) override { texts[f] = text; }
  bool Checked(OffsiteField f) const override { return checked.count(f) && checked.at(f); }
  void SetChecked(OffsiteField f, bool on) override { checked[f] = on; }
  int ItemIndex(OffsiteField) const override { return modeIndex; }
  void SetItemIndex(OffsiteField, int index) override { modeIndex = index; }
  void SetPrefixHint(const std::string& text) override { prefixHint = text; }
  void SetTestRunning(bool on) override { running.push_back(on); }
  void ShowNotice(const std::string& text) override { notices.push_back(text); }
  void ShowWarning(const std::string& text) override { warnings.push_back(text); }
  void RunOnWindowThread(std::function<void()> task) override { tasks.push_back(std::move(task)); }
  void Close() override { ++closes; }
  void Flush() {
    while (!tasks.empty()) {
      auto task = std::move(tasks.front());
      tasks.pop_front();
      task();
    }
  }

  std::map<OffsiteField, std::string> texts;
  std::map<OffsiteField, bool> checked;
  int modeIndex = -1;
  std::string prefixHint;
  std::vector<bool> running;
  std::vector<std::string> notices, warnings;
  std::deque<std::function<void()>> tasks;
  int closes = 0;
};

OffsiteSettings Stored() {
  OffsiteSettings s;
  s.enabled = true;
  s.endpoint = "http://127.0.0.1:7480";
  s.bucket = "office";
  s.accessKey = "AK";
  s.secretKey = "stored secret";
  s.lockDays = 7;
  s.lockMode = kLockCompliance;
  s.keep = 5;
  return s;
}

class OffsiteSettingsPresenterTest : public ::testing::Test {
 protected:
  OffsiteSettingsPresenterTest() {
    std::filesystem::create_directories(app_);
    InstallSettingsDatabase(VELTORA_BUILT_SETTINGS_DB, app_);
    OffsiteSettingsTable(SettingsDatabase(app_)).Save(Stored());
  }
  OffsiteSettingsServices Services() {
    OffsiteSettingsServices s;
    s.openSettings = [this] { return std::make_unique<SettingsDatabase>(app_); };
    s.stores = testing::MemoryStoreFactory(bucket_);
    s.machineName = "KJ-PC01";
    return s;
  }
  OffsiteSettings Saved() { return OffsiteSettingsTable(SettingsDatabase(app_)).Load(); }

  TempDir dir_;
  std::string app_ = dir_ / "app";
  MemoryBucket bucket_;
  MemoryOffsiteView view_;
};

TEST_F(OffsiteSettingsPresenterTest, ShowsTheStoredSettingsWithTheSecretMasked) {
  OffsiteSettingsPresenter presenter(view_, Services());
  ASSERT_TRUE(presenter.OnShow());
  EXPECT_TRUE(view_.Checked(OffsiteField::kEnabled));
  EXPECT_EQ(view_.Text(OffsiteField::kEndpoint), "http://127.0.0.1:7480");
  EXPECT_EQ(view_.Text(OffsiteField::kRegion), "us-east-1");
  EXPECT_EQ(view_.Text(OffsiteField::kLockDays), "7");
  EXPECT_EQ(view_.Text(OffsiteField::kKeep), "5");
  EXPECT_EQ(view_.modeIndex, 1);
  EXPECT_TRUE(view_.Checked(OffsiteField::kPathStyle));
  EXPECT_EQ(view_.prefixHint, std::string(ui_msg::kOffsitePrefixHint) + "KJ-PC01/");
  // The secret never comes back into the window.
  EXPECT_EQ(view_.Text(OffsiteField::kSecretKey).find("stored"), std::string::npos);
  EXPECT_FALSE(view_.Text(OffsiteField::kSecretKey).empty());

  // Saved untouched, the stored secret stays; retyped, the new one is stored.
  presenter.SaveClicked();
  EXPECT_EQ(Saved(), Stored());
  EXPECT_EQ(view_.closes, 1);
  view_.SetText(OffsiteField::kSecretKey, "new secret");
  view_.SetText(OffsiteField::kPrefix, "office/pc1/");
  view_.modeIndex = 0;
  presenter.SaveClicked();
  OffsiteSettings expected = Stored();
  expected.secretKey = "new secret";
  expected.prefix = "office/pc1/";
  expected.lockMode = kLockGovernance;
  EXPECT_EQ(Saved(), expected);
  EXPECT_EQ(view_.notices, std::vector<std::string>(2, ui_msg::kOffsiteSaved));
}

TEST_F(OffsiteSettingsPresenterTest, SaveRefusesWhatTheCommandLineRefuses) {
  OffsiteSettingsPresenter presenter(view_, Services());
  ASSERT_TRUE(presenter.OnShow());
  struct Case {
    OffsiteField field;
    const char* text;
    const char* reason;
  };
  const std::vector<Case> cases = {
      {OffsiteField::kEndpoint, "s3.example.cn", settings_messages::kOffsiteEndpointForm},
      {OffsiteField::kBucket, "Office", settings_messages::kOffsiteBucketForm},
      {OffsiteField::kLockDays, "七", settings_messages::kOffsiteLockDaysRange},
      {OffsiteField::kLockDays, "40000", settings_messages::kOffsiteLockDaysRange},
      {OffsiteField::kKeep, "", settings_messages::kOffsiteKeepRange},
      {OffsiteField::kSecretKey, "", settings_messages::kOffsiteSecretKeyMissing},
  };
  for (const Case& c : cases) {
    const std::string before = view_.Text(c.field);
    view_.SetText(c.field, c.text);
    view_.warnings.clear();
    presenter.SaveClicked();
    EXPECT_EQ(view_.warnings, std::vector<std::string>{c.reason}) << c.text;
    view_.SetText(c.field, before);
  }
  EXPECT_EQ(view_.closes, 0);
  EXPECT_EQ(Saved(), Stored());
}

TEST_F(OffsiteSettingsPresenterTest, TestRunsInTheBackgroundWithTheFieldsAsTheyStand) {
  OffsiteSettingsPresenter presenter(view_, Services());
  ASSERT_TRUE(presenter.OnShow());
  view_.SetText(OffsiteField::kBucket, "other-bucket");
  presenter.TestClicked();
  // The verdict waits for the window's thread; meanwhile the buttons are
  // greyed and the dialog cannot be closed.
  EXPECT_TRUE(presenter.TestRunning());
  EXPECT_EQ(view_.running, std::vector<bool>{true});
  presenter.CancelClicked();
  EXPECT_EQ(view_.closes, 0);
  EXPECT_EQ(view_.notices, std::vector<std::string>{ui_msg::kOffsiteTestStillRunning});
  view_.Flush();
  EXPECT_FALSE(presenter.TestRunning());
  EXPECT_EQ(view_.running, (std::vector<bool>{true, false}));
  ASSERT_EQ(view_.notices.size(), 2u);
  EXPECT_NE(view_.notices[1].find(op_msg::kOffsiteTestPassed), std::string::npos);
  // The unsaved field and the stored secret went to the bucket; nothing was saved.
  EXPECT_EQ(bucket_.openedWith->bucket, "other-bucket");
  EXPECT_EQ(bucket_.openedWith->secretKey, "stored secret");
  EXPECT_EQ(bucket_.CallsNamed("PutSmall"),
            (std::vector<std::string>{
                std::string("PutSmall KJ-PC01/") + kOffsiteProbeName + " 1 COMPLIANCE",
                std::string("PutSmall KJ-PC01/") + kOffsitePartsProbeName + " 1 COMPLIANCE"}));
  EXPECT_EQ(Saved(), Stored());

  bucket_.FailAt("CheckBucket", StoreFault::kNoLock);
  presenter.TestClicked();
  view_.Flush();
  ASSERT_EQ(view_.warnings.size(), 1u);
  EXPECT_NE(view_.warnings[0].find(op_msg::kOffsiteTestFailed), std::string::npos);
  EXPECT_NE(view_.warnings[0].find(op_msg::kOffsiteNoLockTail), std::string::npos);
  presenter.CancelClicked();
  EXPECT_EQ(view_.closes, 1);
}

}  // namespace
}  // namespace veltora
