// The agent's configuration from the stored settings is the one the window
// captures once it has loaded them: the same run, whichever starts it.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "app/run_log.h"
#include "operations/agent.h"
#include "settings/settings_table.h"
#include "support/fakes.h"
#include "ui/main_window_presenter.h"
#include "ui/presenter_fixture.h"

namespace veltora {
namespace {

using testing::PresenterFixture;

std::string Describe(const BackupConfig& c) {
  std::ostringstream s;
  s << c.caption << "|" << c.edition << "|" << c.accountFolder << "|" << c.localBackup << "|"
    << c.remoteBackup << "|" << c.localFolder << "|" << c.remoteFolder << "|" << c.sqlUser << "|"
    << c.sqlPassword << "|" << c.remoteUser << "|" << c.remotePassword << "|" << c.keepCount << "|"
    << c.compressionLevel << "|" << c.archivePassword << "|" << c.timeouts.connectSeconds << "|"
    << c.timeouts.commandSeconds << "|" << c.scheduled << "\nsets:";
  for (const AccountSetEntry& e : c.accountSets)
    s << " " << (e.ticked ? "[x]" : "[ ]") << e.number << "/" << e.name << "/" << e.database;
  s << "\nselected:";
  for (const std::string& name : c.selectedAccountSets) s << " " << name;
  return s.str();
}

class FixtureSettings final : public SettingsSource {
 public:
  explicit FixtureSettings(const PresenterFixture& f) : f_(f) {}
  std::unique_ptr<SettingsDatabase> Open() const override { return f_.Db(); }

 private:
  const PresenterFixture& f_;
};

class FixturePlaces final : public AccountSetPlaces {
 public:
  explicit FixturePlaces(const PresenterFixture& f) : f_(f) {}
  bool FolderExists(const std::string& folder) override {
    return std::filesystem::is_directory(folder);
  }
  const SqlServerFactory& SqlServer() override { return *f_.sqlServer; }
  void EnsureSqlServerRunning() override {}

 private:
  const PresenterFixture& f_;
};

class Recorder final : public AgentListener {
 public:
  void Message(MessageKind, const std::string& text) override { messages.push_back(text); }
  std::vector<std::string> messages;
};

TEST(AgentConfiguration, IsWhatTheWindowCapturesFromTheSameStoredSettings) {
  struct Case {
    const char* name;
    int edition;
    const char* folder;  // "blanks": the accounts folder between blanks; "": none
    const char* sqlUser;
    int keepCount;
    const char* level;
    int connectTimeout, commandTimeout;
    const char* backupTime;
  };
  const Case cases[] = {
      {"file edition, blanks around the folder", 0, "blanks", "", 7, "标准", 27, 1800, "1:5:0"},
      {"file edition, numbers beyond their ranges", 1, "accounts", "", 600, "最好", 3601, 10, "x"},
      {"file edition, the folder gone", 0, "gone", "", 3, "", 7, 30, "23:59:59"},
      {"SQL edition, its catalogue listed", 2, "", " sa ", -1, "最快", 60, 600, "02:00:00"},
      {"SQL edition, no login", 3, "", "", 0, "较好", 7, 30, "02:00:00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PresenterFixture f;
    std::filesystem::create_directories(f.accountFolder);
    testing::WriteFile(f.accountFolder + "/a.AIS", "a");
    testing::WriteFile(f.accountFolder + "/b.AIS", "b");
    f.MakeSqlServer("AcctCtl", {{false, "001", "总账", "db001"}, {false, "002", "分账", "db002"}});
    {
      SettingsRow row = SettingsTable(*f.Db()).Load();
      row.edition = c.edition;
      const std::string folder = c.folder;
      row.accountFolder = folder.empty()       ? std::string()
                          : folder == "blanks" ? "  " + f.accountFolder + "  "
                                               : f.dir / folder;
      row.sqlUser = c.sqlUser;
      row.sqlPassword = f.sqlPassword;
      row.shareUser = "backup";
      row.sharePassword = "secret";
      row.localBackup = true;
      row.shareBackup = true;
      row.localFolder = f.backupFolder;
      row.shareFolder = "\\\\server\\share";
      row.keepCount = c.keepCount;
      row.compressionLevel = c.level;
      row.connectTimeout = c.connectTimeout;
      row.commandTimeout = c.commandTimeout;
      row.backupTime = c.backupTime;
      row.daysBetweenBackups = 2;
      row.guardSqlServer = true;
      SettingsTable(*f.Db()).SaveWithAccountList({{"", "b.AIS", "b.AIS"}, {"002", "分账", "db002"}},
                                                 row, std::string("pw"));
    }

    MainWindowPresenter presenter(f.view, f.Services());
    ASSERT_TRUE(presenter.LoadSettingsClicked());

    FixtureSettings settings(f);
    FixturePlaces places(f);
    Recorder recorder;
    RunLog runLog(f.state.runLogPath, f.clock);
    Agent agent({.state = f.state,
                 .clock = f.clock,
                 .runLog = runLog,
                 .settings = settings,
                 .runner = f.runner,
                 .places = places,
                 .listener = &recorder});
    ASSERT_TRUE(agent.Load());

    EXPECT_EQ(Describe(agent.Configuration()), Describe(presenter.Configuration()));
    EXPECT_EQ(agent.NextBackupTime(), presenter.schedule().NextBackupTime());
    EXPECT_EQ(agent.schedule().BackupTimeText(), presenter.schedule().BackupTimeText());
    std::vector<std::string> shown;
    for (const auto& m : f.view.messages()) shown.push_back(m.text);
    EXPECT_EQ(recorder.messages, shown);
  }
}

}  // namespace
}  // namespace veltora
