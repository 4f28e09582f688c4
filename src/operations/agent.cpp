#include "operations/agent.h"

#include <algorithm>
#include <exception>
#include <thread>
#include <utility>

#include "accounts/account_sets.h"
#include "app/backup_configuration.h"
#include "app/messages.h"
#include "base/run_logging_errors.h"
#include "base/text.h"
#include "operations/messages.h"
#include "service/messages.h"
#include "settings/account_list.h"
#include "settings/settings_repair.h"
#include "settings/settings_table.h"

namespace veltora {
namespace {

using namespace std::chrono_literals;

// The end polls the guard this often.
constexpr std::chrono::milliseconds kGuardPollInterval = 500ms;
// The service's window asks the service manager for the service's state on
// every this many ticks: often enough to see a stop soon, rarely enough to
// cost nothing.
constexpr int kTicksPerServiceLook = 5;

}  // namespace

Agent::Agent(AgentServices services)
    : s_(services), schedule_{s_.runLog}, backupWatch_{s_.runLog} {}

void Agent::Say(MessageKind kind, const std::string& text) {
  if (s_.listener) s_.listener->Message(kind, text);
}

void Agent::RotateRunLog() {
  if (s_.runLogFile) s_.runLogFile->Rotate();
}

void Agent::PrepareStartUp() {
  schedule_.ResetFlags();
  s_.state.backupRunning = false;
  quitConfirmed_ = false;
  scheduleStopped_ = false;
  s_.state.guardSwitch = false;
  s_.state.guardRunning = false;
}

void Agent::LookForService() {
  serviceWindow_ = s_.service && s_.service->ServesThisFolder();
  ticksUntilServiceLook_ = 0;
}

void Agent::StartSchedule() {
  // The passwords are private again, whatever copied the files meanwhile.
  for (const std::string& line : KeepSettingsFilesPrivate(s_.state.appFolder))
    s_.runLog.Append(line);
  ShowNextBackupLabel();
  schedule_.SetBackupTimeText(s_.source ? s_.source->BackupTime() : backupTimeText_);
  StartGuardAtStartUp();
  // The alarm line of the day is not repeated by a restart.
  if (s_.runLogFile) backupWatch_.SetAlarmDay(s_.runLogFile->DayOf(op_msg::kBackupAlarmPrefix));
}

bool Agent::StartUp() {
  try {
    PrepareStartUp();
    std::unique_ptr<SettingsDatabase> db;
    try {
      db = s_.settings.Open();
    } catch (const std::exception& e) {
      Say(MessageKind::kNotice, std::string(op_msg::kStartupDatabaseError) + e.what());
      s_.runLog.Append(std::string(op_msg::kStartupFailed) + e.what());
      RotateRunLog();
      ended_ = true;
      return false;
    }
    const bool configured = AccountList(*db).HasRows();
    db.reset();
    if (configured)
      s_.state.configured = true;
    else
      Say(MessageKind::kWarning, op_msg::kNotConfigured);

    // A failure to load is start-up's to report: in the run log.
    if (!LoadFrom(nullptr)) {
      s_.runLog.Append(std::string(op_msg::kStartupFailed) + op_msg::kLoadOpenFailed);
      RotateRunLog();
      return false;
    }
    StartSchedule();
    s_.runLog.Append(op_msg::kStartupSucceeded);
    RotateRunLog();
  } catch (const std::exception& e) {
    // The agent goes on as far as start-up got.
    s_.runLog.Append(std::string(op_msg::kStartupFailed) + e.what());
    RotateRunLog();
  }
  return true;
}

bool Agent::GuardOption() { return s_.source ? s_.source->GuardSqlServer() : guardOption_; }

// A configured agent whose guard option is on keeps SQL Server running from
// the start, not only after the next save. The guard's start claims the
// guard-running flag itself, so a save later starts no second one. The
// service's window leaves the guard to the service.
void Agent::StartGuardAtStartUp() {
  if (serviceWindow_ || !s_.state.configured || !GuardOption()) return;
  s_.state.guardSwitch = true;
  if (!s_.state.guardRunning && s_.guard) s_.guard->Start();
}

void Agent::SettingsSaved(int intervalDays, const std::string& timeText) {
  const bool guardWasOn = s_.state.guardSwitch;
  CaptureBackupConfiguration();
  if (!s_.state.configured.exchange(true)) s_.runLog.Append(op_msg::kServiceStarted);
  // The saved time and interval are the schedule's now, with its wake timer.
  ComputeNextBackupTime(intervalDays, timeText);

  if (serviceWindow_) {
    // The service follows the saved file and keeps SQL Server itself.
  } else if (GuardOption()) {
    // The guard's start claims the guard-running flag itself (one exchange),
    // so a second save while the first guard starts up never makes a second
    // one. A guard that cannot be started writes its own run-log line.
    if (!s_.state.guardRunning && s_.guard) s_.guard->Start();
  } else if (guardWasOn && s_.guard) {
    s_.guard->Wake();  // the guard sees its switch cleared now, not after its wait
  }
}

bool Agent::Load() {
  try {
    return LoadFrom(nullptr);
  } catch (const std::exception& e) {
    Say(MessageKind::kError, e.what());
  } catch (...) {
  }
  return false;
}

bool Agent::FollowSavedSettings() {
  std::string why;
  bool loaded = false;
  try {
    if (!LoadFrom(s_.settings.Open())) return false;  // stopped with a message of its own
    loaded = true;
    if (std::exchange(settingsUnreadable_, false)) s_.runLog.Append(op_msg::kSettingsReadAgain);
  } catch (const std::exception& e) {
    why = e.what();
  } catch (...) {
  }
  if (!loaded) {
    if (!std::exchange(settingsUnreadable_, true)) {
      const std::string line = op_msg::kSettingsUnreadableKept + why;
      s_.runLog.Append(line);
      Say(MessageKind::kError, line);
    }
    return false;
  }
  try {
    s_.state.configured = AccountList(*s_.settings.Open()).HasRows();
  } catch (const std::exception&) {
    return true;
  }
  // The guard follows the stored option as at start-up.
  s_.state.guardSwitch = s_.state.configured && guardOption_;
  if (s_.guard) {
    if (s_.state.guardSwitch)
      s_.guard->Start();
    else
      s_.guard->Wake();
  }
  return true;
}

bool Agent::LoadFrom(std::unique_ptr<SettingsDatabase> db) {
  if (!db) {
    try {
      db = s_.settings.Open();
    } catch (...) {
      // Without its settings the agent cannot go on.
      Say(MessageKind::kNotice, op_msg::kLoadOpenFailed);
      ended_ = true;
      return false;
    }
  }
  const SettingsRow row = SettingsTable(*db).Load();
  // The alarm follows the ticks and the interval just read.
  backupWatch_.LookSoon();
  try {
    db->MakeSpareCopy();
  } catch (...) {
    // The spare copy is a convenience; loading goes on without it.
  }
  row_ = row;
  schedule_.SetLastBackupTime(row.lastBackupTime);
  guardOption_ = row.guardSqlServer;
  // The new row with the list as it stands, until the list is made anew.
  CaptureRow(row);
  if (IsValidTimeText(row.backupTime)) backupTimeText_ = NormalizeTimeText(row.backupTime);
  ComputeNextBackupTime(std::clamp(row.daysBetweenBackups, kIntervalDaysMin, kIntervalDaysMax),
                        backupTimeText_);

  const int edition = config_.edition;
  if (IsSqlEdition(edition)) {
    const std::string user = Trim(row.sqlUser);
    if (!user.empty())
      accountSets_ = ListCatalogue(edition, user, row.sqlPassword, config_.timeouts, s_);
  } else {
    const std::string folder = Trim(row.accountFolder);
    if (!folder.empty()) {
      if (!s_.places.FolderExists(folder)) {
        Say(MessageKind::kNotice, app_msg::kAccountFolderGone);
        accountSets_.clear();
      } else {
        accountSets_ = ListAisAccountSets(
            folder, [&](const std::string& name) { return AccountList(*db).ContainsName(name); });
      }
    }
  }
  // The configuration follows the list just built, not the one before it.
  CaptureRow(row);
  if (s_.listener) s_.listener->AccountSetsListed(accountSets_);
  return true;
}

std::vector<AccountSetEntry> ListCatalogue(int edition, const std::string& user,
                                           const std::string& password, const SqlTimeouts& timeouts,
                                           const AgentServices& services) {
  std::vector<AccountSetEntry> sets;
  RunLoggingErrors(services.runLog, [&] {
    RunLoggingErrors(services.runLog, [&] { services.places.EnsureSqlServerRunning(); });
    auto cn = services.places.SqlServer().Create(timeouts);
    std::unique_ptr<SettingsDatabase> db;
    const CatalogueListing listing =
        ListCatalogueAccountSets(edition, user, password, *cn, [&](const std::string& number) {
          if (!db) db = services.settings.Open();
          return AccountList(*db).ContainsNumber(number);
        });
    sets = listing.entries;
    const auto say = [&](MessageKind kind) {
      if (services.listener) services.listener->Message(kind, listing.message);
    };
    switch (listing.outcome) {
      case CatalogueListing::Outcome::kListed:
        break;
      case CatalogueListing::Outcome::kCatalogueMissing:
        say(MessageKind::kNotice);
        break;
      case CatalogueListing::Outcome::kFailed:
        say(MessageKind::kWarning);
        break;
    }
  });
  return sets;
}

void Agent::CaptureRow(const SettingsRow& row) {
  config_ = RunConfiguration(row, accountSets_);
  schedule_.SetBackupTimeText(backupTimeText_);
  s_.state.guardSwitch = guardOption_;
}

void Agent::CaptureBackupConfiguration() {
  if (s_.source) {
    config_ = s_.source->Configuration();
    schedule_.SetBackupTimeText(s_.source->BackupTime());
  } else {
    schedule_.SetBackupTimeText(backupTimeText_);
  }
  s_.state.guardSwitch = GuardOption();
}

void Agent::ComputeNextBackupTime(int intervalDays, const std::string& timeText) {
  schedule_.SetIntervalDays(intervalDays);
  schedule_.SetTimeFieldText(timeText);
  if (schedule_.ComputeNextBackupTime(ToDateTime(s_.clock.LocalNow()))) ShowNextBackupLabel();
}

void Agent::ShowNextBackupLabel() {
  if (s_.listener) s_.listener->NextBackupChanged(NextBackupLabel(schedule_.NextBackupTime()));
  ArmWakeTimer();
}

// A machine asleep at the backup time would miss it: the timer wakes it. Only
// the process that runs the schedule arms it, and only for a time still to
// come (a due time already passed is being made up now). A time asked for
// once is not asked again, so a refusal is tried anew only when the time
// moves, and its line is written once until a setting succeeds.
void Agent::ArmWakeTimer() {
  if (serviceWindow_ || !s_.wakeTimer || !s_.state.configured) return;
  const DateTime next = schedule_.NextBackupTime();
  if (wakeTimerAt_ == next || next <= ToDateTime(s_.clock.LocalNow())) return;
  wakeTimerAt_ = next;
  std::string error;
  if (s_.wakeTimer->Set(FromDateTime(next), error)) {
    wakeTimerFailed_ = false;
    return;
  }
  if (!wakeTimerFailed_) s_.runLog.Append(app_msg::kWakeTimerFailed + error);
  wakeTimerFailed_ = true;
}

void Agent::Tick() {
  if (scheduleStopped_) return;
  try {
    const bool running = s_.state.backupRunning;
    if (serviceWindow_)
      ShowServiceState(running);
    else if (s_.listener)
      s_.listener->StatusChanged(running);
    // The service runs the schedule; its window would make a second one.
    if (!serviceWindow_) {
      const TickResult tick =
          schedule_.Tick(ToDateTime(s_.clock.LocalNow()), s_.state.configured, running, *this);
      if (tick.labelChanged) ShowNextBackupLabel();
    }
    WatchBackups(ToDateTime(s_.clock.LocalNow()), running);
  } catch (const std::exception&) {
    // The next tick tries again.
  }
}

void Agent::ShowServiceState(bool running) {
  if (running) {
    // This window's own "立即备份".
    if (s_.listener) s_.listener->StatusChanged(true);
    ticksUntilServiceLook_ = 0;
    return;
  }
  if (ticksUntilServiceLook_-- > 0) return;
  ticksUntilServiceLook_ = kTicksPerServiceLook - 1;
  const std::string state = s_.service ? s_.service->State() : std::string(service_msg::kError);
  // A stopped or failed service would leave the folder without backups while
  // this window runs: once the folder is free, the window is its agent, with
  // the settings and the last start as the service left them in the file.
  if (state != service_msg::kRunning && s_.service && s_.service->TakeOver()) {
    serviceWindow_ = false;
    s_.runLog.Append(op_msg::kTookOverFromService);
    if (s_.source)
      s_.source->ReadSettingsAgain();
    else
      FollowSavedSettings();
    StartGuardAtStartUp();
    ShowNextBackupLabel();
    if (s_.listener) s_.listener->StatusChanged(false);
    return;
  }
  if (s_.listener) s_.listener->ServiceStateChanged(state);
}

// Whether the ticked account sets have recent complete backups: looked at
// hourly and as soon as a run has ended. Only a configured agent watches.
void Agent::WatchBackups(DateTime now, bool running) {
  if (sawBackupRunning_ && !running) backupWatch_.LookSoon();
  sawBackupRunning_ = running;
  if (!s_.state.configured || running) return;
  const auto change =
      backupWatch_.Check(now, [&] { return AssessBackups(*s_.settings.Open(), now); });
  if (change && s_.listener) s_.listener->AlarmChanged(change->overdue, change->announce);
}

StartOutcome Agent::StartRun(bool scheduled) {
  startFailure_.clear();
  if (scheduleStopped_) return StartOutcome::kFailed;
  try {
    BackupConfig config = config_;
    config.scheduled = scheduled;
    // Only the schedule's runs are followed by the weekly test restore.
    BackupRunner::AfterRun afterRun;
    if (scheduled && s_.testRestorer)
      afterRun = [restorer = s_.testRestorer] { restorer->AfterScheduledRun(); };
    const StartOutcome outcome = s_.runner.Start(config, std::move(afterRun));
    if (outcome == StartOutcome::kFailed) startFailure_ = s_.runner.StartFailure();
    return outcome;
  } catch (const std::exception&) {
    return StartOutcome::kFailed;
  }
}

void Agent::RecordScheduledStart() {
  try {
    SettingsTable(*s_.settings.Open()).UpdateLastBackupDay();
  } catch (const std::exception&) {
    // The run has started all the same; the next load reads an older time.
  }
}

StartOutcome Agent::BackUpNow() {
  // A click handled inside the close wait: the program is ending, and a
  // capture would switch the guard on again.
  if (scheduleStopped_) return StartOutcome::kFailed;
  try {
    if (!s_.state.configured) {
      Say(MessageKind::kWarning, op_msg::kBackupNowNotConfigured);
      return StartOutcome::kFailed;
    }
    if (s_.state.backupRunning) {
      Say(MessageKind::kWarning, op_msg::kBackupNowAlreadyRunning);
      return StartOutcome::kAlreadyRunning;
    }
    const std::vector<AccountSetEntry> sets = s_.source ? s_.source->AccountSets() : accountSets_;
    const bool anyTicked = std::any_of(sets.begin(), sets.end(),
                                       [](const AccountSetEntry& row) { return row.ticked; });
    if (!anyTicked) {
      Say(MessageKind::kNotice, op_msg::kBackupNowNothingTicked);
      return StartOutcome::kFailed;
    }
    CaptureBackupConfiguration();
    const StartOutcome outcome = StartRun(false);
    switch (outcome) {
      case StartOutcome::kStarted:
        if (s_.listener) s_.listener->BackUpNowStarted();
        Say(MessageKind::kNotice, op_msg::kBackupNowStarted);
        break;
      case StartOutcome::kAlreadyRunning:
        // Another starter claimed the flag after the look above.
        Say(MessageKind::kWarning, op_msg::kBackupNowAlreadyRunning);
        break;
      case StartOutcome::kFailed:
        // A known reason (a run lock that is not ours) is told as it is.
        Say(MessageKind::kWarning,
            startFailure_.empty() ? std::string(op_msg::kBackupNowStartFailed) : startFailure_);
        break;
    }
    return outcome;
  } catch (const std::exception&) {
    return StartOutcome::kFailed;
  }
}

// The schedule is stopped first: a window handles its messages meanwhile,
// and neither its timer nor "立即备份" may start a backup that the end would
// cut off.
void Agent::WaitForGuardToEnd(bool forgetQuit) {
  scheduleStopped_ = true;
  while (s_.state.guardRunning) {
    s_.state.guardSwitch = false;
    if (s_.guard) s_.guard->Wake();
    if (s_.listener) s_.listener->WaitingForGuard();
    if (forgetQuit) quitConfirmed_ = false;
    if (s_.guard)
      s_.guard->Pause(kGuardPollInterval);
    else
      std::this_thread::sleep_for(kGuardPollInterval);
  }
}

bool Agent::QueryEndSession() {
  const bool wasStopped = scheduleStopped_;
  try {
    quitConfirmed_ = false;
    if (s_.state.backupRunning) {
      s_.runLog.Append(op_msg::kEndSessionRefused);
      return false;
    }
    WaitForGuardToEnd(true);
    // The session may still be cancelled by another program: the schedule
    // goes on until the close really ends this one.
    scheduleStopped_ = wasStopped;
    s_.runLog.Append(op_msg::kEndSessionAccepted);
    quitConfirmed_ = true;
    return true;
  } catch (const std::exception& e) {
    scheduleStopped_ = wasStopped;
    s_.runLog.Append(std::string(op_msg::kEndSessionFailed) + e.what());
    quitConfirmed_ = false;
    return false;
  }
}

bool Agent::Close() {
  if (scheduleStopped_ || !quitConfirmed_) return false;
  try {
    if (s_.state.backupRunning) {
      quitConfirmed_ = false;
      Say(MessageKind::kWarning, op_msg::kCloseRefusedBackupRunning);
      return false;
    }
    WaitForGuardToEnd(false);
    s_.state.guardSwitch = false;
    if (s_.state.configured.exchange(false)) s_.runLog.Append(op_msg::kServiceStopped);
    s_.runLog.Append(op_msg::kProgramStopped);
    s_.runLog.Append(op_msg::kProtectionReleased);
    ended_ = true;
    return true;
  } catch (const std::exception&) {
    scheduleStopped_ = false;
    s_.runLog.Append(op_msg::kCloseFailed);
    return false;
  }
}

}  // namespace veltora
