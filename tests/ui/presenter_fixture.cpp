#include "ui/presenter_fixture.h"

#include <algorithm>
#include <filesystem>

#include "settings/raw_db.h"

namespace veltora {

void PrintTo(const ShownMessage& m, std::ostream* os) {
  const char* style = m.style == MessageStyle::kWarning  ? "warning"
                      : m.style == MessageStyle::kNotice ? "notice"
                                                         : "error";
  *os << style << " \"" << m.text << "\"";
}

void PrintTo(const AccountListRow& r, std::ostream* os) {
  *os << "{" << r.number << " | " << r.accountSet << " | " << r.database << "}";
}

void PrintTo(const AccountSetEntry& e, std::ostream* os) {
  *os << (e.ticked ? "[x] " : "[ ] ") << e.number << " | " << e.name << " | " << e.database;
}

}  // namespace veltora

namespace veltora::testing {

PresenterFixture::PresenterFixture() {
  std::filesystem::create_directories(appFolder);
  std::filesystem::create_directories(standinFolder);
  InstallSettingsDatabase(VELTORA_BUILT_SETTINGS_DB, appFolder);
  sqlServer = std::make_unique<StandinSqlServerFactory>(standinFolder);
}

bool PresenterFixture::IsFolder(const std::string& folder) const {
  if (std::find(shares.begin(), shares.end(), folder) != shares.end()) return true;
  return !folder.starts_with("\\\\") && std::filesystem::is_directory(folder);
}

void PresenterFixture::FillSavableWindow() {
  std::filesystem::create_directories(accountFolder);
  std::filesystem::create_directories(backupFolder);
  WriteFile(accountFolder + "/a.AIS", "a");
  WriteFile(accountFolder + "/b.AIS", "b");
  view.SetItemIndex(Control::kEdition, 0);
  view.SetText(Control::kAccountFolder, accountFolder);
  view.SetAccountRows({{false, "", "a.AIS", "a.AIS"}, {true, "", "b.AIS", "b.AIS"}});
  view.SetText(Control::kServerUser, "admin");
  view.SetText(Control::kLocalFolder, backupFolder);
}

void PresenterFixture::MakeSqlServer(const std::string& catalogue,
                                     const std::vector<AccountSetEntry>& accountSets) {
  StandinSqlServer::CreateServer(standinFolder, {{sqlUser, sqlPassword}});
  if (catalogue.empty()) return;
  RawDb db(StandinSqlServer::CreateDatabase(standinFolder, catalogue));
  db.Exec(
      "CREATE TABLE t_ad_kdAccount_gl(FAcctID INTEGER, FAcctNumber TEXT, FAcctName TEXT, "
      "FDBName TEXT)");
  int id = 1;
  for (const AccountSetEntry& e : accountSets)
    db.Exec("INSERT INTO t_ad_kdAccount_gl VALUES (" + std::to_string(id++) + ", '" + e.number +
            "', '" + e.name + "', '" + e.database + "')");
}

std::unique_ptr<SettingsDatabase> PresenterFixture::Db() const {
  // now() in the database reads the fixture's clock, as it would the agent's.
  return std::make_unique<SettingsDatabase>(
      appFolder, std::shared_ptr<const Clock>(&clock, [](const Clock*) {}));
}

std::unique_ptr<SettingsDatabase> PresenterFixture::Open() const {
  settingsLockHeldAtOpen.push_back(!settingsLock.expired());
  if (opensLeft == 0) throw std::runtime_error("gone");
  if (opensLeft > 0) --opensLeft;
  return Db();
}

void PresenterFixture::EnsureSqlServerRunning() {
  ++ensureCalls;
  if (!ensureFailure.empty()) throw std::runtime_error(ensureFailure);
}

bool PresenterFixture::IsFolderWritable(const std::string& folder) {
  return IsFolder(folder) &&
         std::find(unwritable.begin(), unwritable.end(), folder) == unwritable.end();
}

bool PresenterFixture::TrialConnection(const std::string& user, const std::string& password,
                                       const SqlTimeouts& timeouts, std::string& error) {
  try {
    auto cn = sqlServer->Create(timeouts);
    cn->Connect(user, password, "master");
    cn->Close();
    return true;
  } catch (const std::exception& e) {
    error = e.what();
  }
  return false;
}

bool PresenterFixture::ConnectShare(const std::string& share, const std::string& user,
                                    const std::string& password) {
  shareConnections.push_back(share + "|" + user + "|" + password);
  return shareAnswer;
}

std::shared_ptr<void> PresenterFixture::Hold(bool& busy, std::string&) {
  busy = settingsLockBusy;
  if (busy) return nullptr;
  if (auto held = settingsLock.lock()) return held;
  auto hold = std::make_shared<int>(0);
  settingsLock = hold;
  return hold;
}

bool PresenterFixture::Start() {
  ++guardStarts;
  if (guardStartAnswer)
    state.guardRunning = true;
  else
    log.Append("创建SQL Server保护线程失败！");  // as the real guard does
  return guardStartAnswer;
}

void PresenterFixture::Pause(std::chrono::milliseconds wait) {
  sleeps.push_back(wait);
  if (onSleep) onSleep();
}

bool PresenterFixture::Set(const LocalTime& when, std::string& error) {
  wakeTimers.push_back(FormatDateTime(when));
  if (!wakeTimerAnswer) error = "no wake support";
  return wakeTimerAnswer;
}

std::string PresenterFixture::State() {
  ++serviceLooks;
  return serviceState;
}

std::string PresenterFixture::ClaimSingleInstance() {
  ++instanceClaims;
  return instanceRefusal;
}

bool PresenterFixture::Register(std::string& error) {
  autostartCalls.push_back("register");
  if (!registerAnswer) error = "refused";
  return registerAnswer;
}

bool PresenterFixture::Remove(std::string& error) {
  autostartCalls.push_back("remove");
  if (!removeAnswer) error = "refused";
  return removeAnswer;
}

MainWindowServices PresenterFixture::Services() {
  MainWindowServices services({.state = state,
                               .clock = clock,
                               .runLog = log,
                               .settings = *this,
                               .runner = runner,
                               .places = *this,
                               .guard = this,
                               .wakeTimer = this,
                               .runLogFile = this,
                               .testRestorer = this,
                               .service = this},
                              *this);
  services.startup = this;
  services.autostart = this;
  services.trimmer = this;
  services.settingsLock = this;
  return services;
}

}  // namespace veltora::testing
