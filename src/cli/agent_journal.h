// What the command line's agent and commands hear from an Agent: every
// message a window would show in a box is a line on standard error (the
// journal, when the service manager runs the agent). Nobody is there to
// answer a box, so a message is a line and the agent goes on.
#pragma once

#include <ostream>
#include <string>

#include "operations/agent.h"
#include "operations/messages.h"

namespace veltora {

class AgentJournal final : public AgentListener {
 public:
  explicit AgentJournal(std::ostream& err) : err_(err) {}

  void Message(MessageKind, const std::string& text) override { Write(text); }
  // The day's alarm reaches the journal as well as the run log; not when the
  // messages are written to the run log themselves (the Windows service).
  void AlarmChanged(const std::string& overdue, bool announce) override {
    if (announce && alarmEcho_) Write(std::string(op_msg::kBackupAlarmPrefix) + overdue);
  }
  void SetAlarmEcho(bool on) { alarmEcho_ = on; }

 private:
  void Write(const std::string& text) { err_ << text << "\n" << std::flush; }

  std::ostream& err_;
  bool alarmEcho_ = true;
};

}  // namespace veltora
