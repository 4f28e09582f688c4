// The shell of the main window: start-up, closing and the end of the session,
// the tray menu, the one-second timer, "立即备份" (the Agent's, shown in the
// view), the start-with-the-system box and the backup log button. Loading,
// saving and the field handlers live in the other files of the presenter.
#include "ui/main_window_presenter.h"

#include <exception>
#include <utility>

#include "app/messages.h"
#include "base/run_logging_errors.h"
#include "operations/messages.h"
#include "service/messages.h"
#include "settings/account_list.h"
#include "settings/settings_table.h"
#include "ui/messages.h"
#include "ui/presenter_support.h"

namespace veltora {
namespace {

// The working set is trimmed on every this many timer ticks.
constexpr int kTicksPerTrim = 60;

// The Agent's services with the window as its listener and its source.
AgentServices ForWindow(const AgentServices& services, AgentListener& listener,
                        ConfigurationSource& source) {
  AgentServices agent = services;
  agent.listener = &listener;
  agent.source = &source;
  return agent;
}

}  // namespace

MainWindowPresenter::MainWindowPresenter(MainWindowView& view, MainWindowServices services)
    : view_(view), s_(std::move(services)), agent_(ForWindow(s_, listener_, fields_)) {}

void MainWindowPresenter::Guarded(const std::function<void()>& body) noexcept {
  RunLoggingErrors(s_.runLog, body);
}

void MainWindowPresenter::Listener::Message(MessageKind kind, const std::string& text) {
  switch (kind) {
    case MessageKind::kWarning:
      p_.view_.ShowWarning(text);
      break;
    case MessageKind::kNotice:
      p_.view_.ShowNotice(text);
      break;
    case MessageKind::kError:
      p_.view_.ShowError(text);
      break;
  }
}

void MainWindowPresenter::Listener::StatusChanged(bool running) {
  if (running)
    p_.view_.SetStatus(ui_msg::kStatusRunning, StatusColour::kRed);
  else
    p_.view_.SetStatus(ui_msg::kStatusIdle, StatusColour::kGreen);
}

void MainWindowPresenter::Listener::NextBackupChanged(const std::string& label) {
  p_.view_.SetNextBackupText(label);
}

void MainWindowPresenter::Listener::AlarmChanged(const std::string& overdue, bool announce) {
  p_.view_.SetBackupAlarm(overdue, announce);
}

void MainWindowPresenter::Listener::ServiceStateChanged(const std::string& state) {
  p_.view_.SetStatus(ui_msg::kStatusServiceHead + state + ui_msg::kStatusServiceTail,
                     state == service_msg::kRunning ? StatusColour::kGreen : StatusColour::kRed);
}

void MainWindowPresenter::Listener::BackUpNowStarted() { p_.view_.ProcessPendingMessages(); }

void MainWindowPresenter::Listener::WaitingForGuard() { p_.view_.ProcessPendingMessages(); }

bool MainWindowPresenter::OnStartUp() {
  // The command file and the older tools break on a blank in the path: refuse
  // before anything is touched, so nothing is logged and no lock is taken.
  if (const std::string refusal = s_.startup ? s_.startup->RefuseBlankInPath() : "";
      !refusal.empty()) {
    view_.ShowNotice(refusal);
    view_.EndProgram();
    return false;
  }

  try {
    ClearPasswordGroup();
    if (s_.startup) s_.startup->EnterExecutableFolder();

    if (s_.startup) {
      for (const auto check :
           {&StartupChecks::ClaimSingleInstance, &StartupChecks::RefuseNonAdministrator}) {
        if (const std::string refusal = (s_.startup->*check)(); !refusal.empty()) {
          view_.ShowWarning(refusal);
          view_.EndProgram();
          return false;
        }
      }
    }
    agent_.LookForService();

    // The box starts off, so only a registration of this executable changes
    // it; that change registers again, as a click would.
    if (s_.autostart) {
      const AutostartRegistration registration = s_.autostart->Read();
      const bool on = registration.exists && registration.namesThisExecutable;
      const bool wasOn = view_.Checked(Control::kAutostart);
      view_.SetChecked(Control::kAutostart, on);
      if (on && !wasOn) AutostartClicked();
    }

    // Nothing runs yet: no start handled this minute, none owed, no backup,
    // no guard.
    agent_.PrepareStartUp();
    std::unique_ptr<SettingsDatabase> db;
    try {
      db = s_.settings.Open();
    } catch (const std::exception& e) {
      view_.ShowNotice(std::string(ui_msg::kStartupDatabaseError) + e.what());
      s_.runLog.Append(std::string(ui_msg::kStartupFailed) + e.what());
      RotateRunLog();
      view_.EndProgram();
      return false;
    }

    const bool configured = AccountList(*db).HasRows();
    db.reset();
    if (configured) {
      s_.state.configured = true;
      view_.SetTrayVisible(true);
      view_.HideToTray();
    } else {
      view_.ShowWarning(ui_msg::kNotConfigured);
      view_.SetTrayVisible(false);
      view_.ShowNormal();
    }

    // Loading as "读取设置" does, but a failure is start-up's to report: in
    // the run log, not in a box.
    if (!LoadIntoView()) {
      // The settings could not be opened a second time: the load has said so
      // and asked for the end.
      s_.runLog.Append(std::string(ui_msg::kStartupFailed) + ui_msg::kLoadOpenFailed);
      RotateRunLog();
      return false;
    }
    agent_.StartSchedule();

    s_.runLog.Append(ui_msg::kStartupSucceeded);
    RotateRunLog();
  } catch (const std::exception& e) {
    // The program goes on with the window as far as start-up got.
    s_.runLog.Append(std::string(ui_msg::kStartupFailed) + e.what());
    RotateRunLog();
  }
  return true;
}

void MainWindowPresenter::RotateRunLog() {
  if (s_.runLogFile) s_.runLogFile->Rotate();
}

bool MainWindowPresenter::OnCloseRequested() {
  // A close request that arrives while an earlier one waits for the guard
  // (its messages are being handled) is that same close.
  if (agent_.Stopping()) return false;
  try {
    if (view_.HiddenInTray()) agent_.ConfirmQuit();
    if (!agent_.QuitConfirmed()) {
      view_.SetTrayVisible(true);
      view_.HideToTray();
      return false;
    }
    // Refused while a backup runs (the Agent warns); otherwise the guard has
    // ended and the stop lines are written.
    if (!agent_.Close()) return false;
    view_.EndProgram();
    return true;
  } catch (const std::exception&) {
    s_.runLog.Append(ui_msg::kCloseFailed);
    return false;
  }
}

bool MainWindowPresenter::QueryEndSession() { return agent_.QueryEndSession(); }

void MainWindowPresenter::ExitProgramClicked() {
  agent_.ConfirmQuit();
  OnCloseRequested();
}

void MainWindowPresenter::TrayRestoreClicked() {
  try {
    view_.ShowNormal();
  } catch (const std::exception&) {
  }
}

// "退出自动备份" ends the program the way "退出程序" does: refused while a
// backup runs, after the guard has ended, with the stop lines.
void MainWindowPresenter::TrayExitClicked() {
  agent_.ConfirmQuit();
  OnCloseRequested();
}

void MainWindowPresenter::OnTimerTick() {
  if (agent_.Stopping()) return;
  // A resident agent that backs up once a day need not hold its pages in
  // between: every 60th tick they go back to the system.
  if (++ticksSinceTrim_ >= kTicksPerTrim || ticksSinceTrim_ < 0) {
    ticksSinceTrim_ = 0;
    try {
      if (s_.trimmer) s_.trimmer->Trim();
    } catch (const std::exception&) {
    }
  }
  // The status strip, the schedule, the backup watch.
  agent_.Tick();
}

StartOutcome MainWindowPresenter::BackUpNowClicked() { return agent_.BackUpNow(); }

void MainWindowPresenter::BackupLogClicked() {
  try {
    view_.ShowBackupLog();
  } catch (const std::exception&) {
  }
}

// Register and remove write their own run-log lines; the box shows the
// warnings, and goes off again after a registration that failed.
void MainWindowPresenter::AutostartClicked() {
  // Without the machine's registration every change fails.
  class NoAutostart final : public AutostartControl {
    AutostartRegistration Read() override { return {}; }
    bool Register(std::string&) override { return false; }
    bool Remove(std::string&) override { return false; }
  } none;
  const bool on = view_.Checked(Control::kAutostart);
  const AutostartSwitch result = SwitchAutostart(s_.autostart ? *s_.autostart : none, on);
  for (const std::string& warning : result.warnings) view_.ShowWarning(warning);
  if (result.on != on) view_.SetChecked(Control::kAutostart, result.on);
}

}  // namespace veltora
