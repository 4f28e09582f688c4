#include "operations/run_configuration.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/messages.h"
#include "files/folder_listing.h"
#include "settings/offsite_settings_table.h"
#include "settings/settings_database.h"
#include "support/temp_dir.h"

namespace veltora {
namespace {

class FolderSettings final : public SettingsSource {
 public:
  explicit FolderSettings(std::string folder) : folder_(std::move(folder)) {}
  std::unique_ptr<SettingsDatabase> Open() const override {
    if (folder_.empty()) throw std::runtime_error("file is not a database");
    return std::make_unique<SettingsDatabase>(folder_);
  }

 private:
  std::string folder_;
};

class RecordingRunner final : public BackupRunner {
 public:
  StartOutcome Start(const BackupConfig& config, AfterRun = {}) override {
    starts.push_back(config);
    return StartOutcome::kStarted;
  }
  std::vector<BackupConfig> starts;
};

// Every run gets the off-site side as stored when it starts: an unset prefix
// is the machine's name, an unset keep count the local one; settings that
// cannot be read switch the side on with the reason, so the run fails its
// copies rather than passing as complete without them.
TEST(RunConfiguration, EveryStartGetsTheStoredOffsiteSide) {
  testing::TempDir dir;
  const std::string app = dir / "app";
  std::filesystem::create_directories(app);
  InstallSettingsDatabase(VELTORA_BUILT_SETTINGS_DB, app);
  OffsiteSettings stored;
  stored.enabled = true;
  stored.bucket = "office";
  OffsiteSettingsTable(SettingsDatabase(app)).Save(stored);

  BackupConfig captured;
  captured.keepCount = 4;
  struct Case {
    const char* name;
    std::string folder;
    bool enabled;
    std::string bucket;
    std::string unreadable;
  };
  const Case cases[] = {
      {"stored", app, true, "office", ""},
      {"unreadable", "", true, "",
       std::string(app_msg::kOffsiteSettingsUnreadable) + "file is not a database"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FolderSettings settings(c.folder);
    RecordingRunner inner;
    ConfiguredRunner runner(inner, settings);
    ASSERT_EQ(runner.Start(captured), StartOutcome::kStarted);
    ASSERT_EQ(inner.starts.size(), 1u);
    const BackupConfig& run = inner.starts[0];
    EXPECT_EQ(run.offsite.enabled, c.enabled);
    EXPECT_EQ(run.offsite.bucket, c.bucket);
    EXPECT_EQ(run.offsite.prefix, MachineName().empty() ? "" : MachineName() + "/");
    EXPECT_EQ(run.offsite.keep, 4);
    EXPECT_EQ(run.offsiteUnreadable, c.unreadable);
    EXPECT_FALSE(captured.offsite.enabled) << "the caller's copy stays as captured";
  }
}

}  // namespace
}  // namespace veltora
