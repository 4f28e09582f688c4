// veltora-cli settings: the stored settings shown and changed under the very
// checks and texts of the main window's "保存设置" (settings_checks.h), so
// that a machine without a window is configured by the same rules.
//
// `set` and `tick` load the stored settings as the window does (the account
// sets listed, ticked by the stored list), change the named values as a user
// would change the fields, and save once. A refused value prints the
// window's message, stores nothing and exits 2.
#include <algorithm>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "accounts/account_sets.h"
#include "accounts/messages.h"
#include "app/autostart_switch.h"
#include "app/messages.h"
#include "app/single_instance.h"
#include "base/path.h"
#include "base/run_logging_errors.h"
#include "base/text.h"
#include "cli/cli.h"
#include "cli/messages.h"
#include "machine/machine_services.h"
#include "operations/agent.h"
#include "operations/messages.h"
#include "operations/settings_checks.h"
#include "settings/account_list.h"
#include "settings/settings_database.h"
#include "settings/settings_repair.h"

namespace veltora {
namespace {

enum class FieldKind {
  kText,      // an edit or spin field: the value as typed
  kSecret,    // an edit whose value `show` hides
  kDays,      // the interval's spin box: whole days from 1 to 30 only
  kSwitch,    // a tick box: true or false
  kEdition,   // the edition list: 0..3
  kLevel,     // the level list: its shown name, or 0..5
  kFolder,    // the account folder: chosen as with "浏览", which lists it
  kPassword,  // the archive password: changed through the password group
  kFixed,     // shown, never set: the local switch nobody can untick
};

struct SettingField {
  const char* column;  // the column of bakset: the KEY of `set`
  FieldKind kind;
  std::string SettingsDraft::*text = nullptr;  // kText, kSecret, kDays, kFolder
  bool SettingsDraft::*flag = nullptr;         // kSwitch, kFixed
};

// In the order the settings are applied: the edition first (it empties the
// list), then what lists the account sets, then the rest.
const SettingField kFields[] = {
    {"softvernum", FieldKind::kEdition},
    {"accountdir", FieldKind::kFolder, &SettingsDraft::accountFolder},
    {"sqluser", FieldKind::kText, &SettingsDraft::sqlUser},
    {"sqlpwd", FieldKind::kSecret, &SettingsDraft::sqlPassword},
    {"localuser", FieldKind::kText, &SettingsDraft::serverUser},
    {"localpwd", FieldKind::kSecret, &SettingsDraft::serverPassword},
    {"remoteuser", FieldKind::kText, &SettingsDraft::shareUser},
    {"remotepwd", FieldKind::kSecret, &SettingsDraft::sharePassword},
    {"localbak", FieldKind::kFixed, nullptr, &SettingsDraft::localBackup},
    {"remotebak", FieldKind::kSwitch, nullptr, &SettingsDraft::shareBackup},
    {"localdir", FieldKind::kText, &SettingsDraft::localFolder},
    {"remotedir", FieldKind::kText, &SettingsDraft::shareFolder},
    {"bakfilenum", FieldKind::kText, &SettingsDraft::keepCount},
    {"rarlevel", FieldKind::kLevel},
    {"baktime", FieldKind::kText, &SettingsDraft::backupTime},
    {"conout", FieldKind::kText, &SettingsDraft::connectTimeout},
    {"sqlout", FieldKind::kText, &SettingsDraft::commandTimeout},
    {"btwdays", FieldKind::kDays, &SettingsDraft::daysBetweenBackups},
    {"safecheck", FieldKind::kSwitch, nullptr, &SettingsDraft::guardSqlServer},
    {"rarpwd", FieldKind::kPassword},
};

const SettingField* FindField(const std::string& column) {
  for (const auto& field : kFields)
    if (column == field.column) return &field;
  return nullptr;
}

std::optional<bool> ReadSwitch(const std::string& value) {
  if (value == "true" || value == "1") return true;
  if (value == "false" || value == "0") return false;
  return std::nullopt;
}

std::optional<int> ReadLevel(const std::string& value) {
  const auto& names = app_msg::kCompressionLevelNames;
  for (int i = 0; i < static_cast<int>(std::size(names)); ++i)
    if (value == names[i] || value == std::to_string(i)) return i;
  return std::nullopt;
}

// The window's "自动运行本程序" box: no column of the settings row but the
// machine's registration (on Linux the agent's systemd unit), changed the
// moment the box is clicked, never by the save.
constexpr char kAutostartKey[] = "autostart";
// The box did not end up as asked: the registration failed, as the window's
// warning on standard error says.
constexpr int kExitNotRegistered = 1;

struct SetRequest {
  std::vector<std::pair<const SettingField*, std::string>> values;  // in kFields order
  std::optional<std::vector<std::string>> ticks;  // the account sets to tick, exactly
  std::optional<bool> autostart;
};

// Reads KEY=VALUE words and --tick NAME pairs; nullopt (with the reason in
// `problem`) for a word that is neither, an unknown key or a repeated one.
std::optional<SetRequest> ParseSetRequest(const std::vector<std::string>& words,
                                          std::string& problem) {
  SetRequest request;
  std::set<std::string> seen;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (word == "--tick") {
      if (i + 1 >= words.size()) {
        problem = cli_msg::kTickNeedsName;
        return std::nullopt;
      }
      if (!request.ticks) request.ticks.emplace();
      request.ticks->push_back(words[++i]);
      continue;
    }
    const auto equals = word.find('=');
    if (equals != std::string::npos && word.compare(0, equals, kAutostartKey) == 0) {
      if (request.autostart) {
        problem = cli_msg::kRepeatedSetting + std::string(kAutostartKey);
        return std::nullopt;
      }
      request.autostart = ReadSwitch(word.substr(equals + 1));
      if (!request.autostart) {
        problem = cli_msg::kSwitchValue + std::string(kAutostartKey);
        return std::nullopt;
      }
      continue;
    }
    const SettingField* field =
        equals == std::string::npos ? nullptr : FindField(word.substr(0, equals));
    if (field == nullptr) {
      problem = cli_msg::kUnknownSetting + word;
      return std::nullopt;
    }
    if (!seen.insert(field->column).second) {
      problem = cli_msg::kRepeatedSetting + std::string(field->column);
      return std::nullopt;
    }
    request.values.emplace_back(field, word.substr(equals + 1));
  }
  std::stable_sort(request.values.begin(), request.values.end(),
                   [](auto& a, auto& b) { return a.first - kFields < b.first - kFields; });
  return request;
}

bool IsSqlLogin(const SettingField& field) {
  return field.text == &SettingsDraft::sqlUser || field.text == &SettingsDraft::sqlPassword;
}

std::vector<std::string> TickedNames(const std::vector<AccountSetEntry>& sets) {
  std::vector<std::string> names;
  for (const auto& row : sets)
    if (row.ticked) names.push_back(row.name);
  return names;
}

// Ticks exactly the named entries of the list. With `strict`, a name that
// is not in the list changes nothing and is answered in `missing` (false).
bool TickExactly(std::vector<AccountSetEntry>& sets, const std::vector<std::string>& names,
                 bool strict, std::string& missing) {
  for (const auto& name : names) {
    if (strict &&
        std::none_of(sets.begin(), sets.end(), [&](const auto& r) { return r.name == name; })) {
      missing = name;
      return false;
    }
  }
  for (auto& row : sets)
    row.ticked = std::find(names.begin(), names.end(), row.name) != names.end();
  return true;
}

// Hears the load: its messages on standard error, the next-backup label kept.
class LoadListener final : public AgentListener {
 public:
  explicit LoadListener(std::ostream& err) : err_(err) {}
  void Message(MessageKind, const std::string& text) override { err_ << text << "\n"; }
  void NextBackupChanged(const std::string& label) override { nextBackup = label; }

  std::string nextBackup;

 private:
  std::ostream& err_;
};

// Puts one value into the draft as a user would into the window's field;
// false with the reason when the value is not one the field can hold at all.
bool ApplyValue(SettingsDraft& draft, const SettingField& field, const std::string& value,
                LineLog& runLog, std::string& problem) {
  switch (field.kind) {
    case FieldKind::kText:
    case FieldKind::kSecret:
      draft.*field.text = value;
      return true;
    case FieldKind::kDays: {
      // The window's spin box cannot be given another value.
      const std::string days = Trim(value);
      if (days.empty() || days.size() > 2 ||
          days.find_first_not_of("0123456789") != std::string::npos || std::stoi(days) < 1 ||
          std::stoi(days) > 30) {
        problem = cli_msg::kIntervalRange;
        return false;
      }
      draft.*field.text = value;
      return true;
    }
    case FieldKind::kSwitch: {
      const auto on = ReadSwitch(value);
      if (!on) {
        problem = cli_msg::kSwitchValue + std::string(field.column);
        return false;
      }
      draft.*field.flag = *on;
      return true;
    }
    case FieldKind::kEdition: {
      if (value.size() != 1 || value[0] < '0' || value[0] >= '0' + kEditionCount) {
        problem = cli_msg::kEditionValue;
        return false;
      }
      // Another edition's account sets are never this one's.
      if (draft.edition != value[0] - '0') {
        draft.edition = value[0] - '0';
        draft.accountSets.clear();
      }
      return true;
    }
    case FieldKind::kLevel: {
      const auto level = ReadLevel(value);
      if (!level) {
        problem = cli_msg::kLevelValue;
        return false;
      }
      draft.compressionLevel = *level;
      return true;
    }
    case FieldKind::kFolder: {
      // Chosen as with "浏览": listed anew, nothing ticked. Account sets are
      // opened where they lie; a share is no place for them.
      const std::string folder = Trim(value);
      if (folder.empty() || IsSharePath(folder)) return true;
      draft.accountFolder = folder;
      draft.accountSets.clear();
      RunLoggingErrors(runLog, [&] { draft.accountSets = ListAisAccountSets(folder, nullptr); });
      return true;
    }
    case FieldKind::kPassword:
      // Whoever may write the settings file knows the password in force: the
      // old entry is that password, the new and the confirm entries the value.
      draft.passwordChange = ArchivePasswordEntries{draft.archivePassword, value, value};
      return true;
    case FieldKind::kFixed:
      if (ReadSwitch(value) == draft.*field.flag) return true;
      problem = cli_msg::kLocalBackupFixed;
      return false;
  }
  return false;
}

void ShowSettings(const SettingsDraft& draft, const std::string& nextBackup, bool autostart,
                  bool showPasswords, std::ostream& out) {
  const auto hidden = [showPasswords](const std::string& value) {
    return showPasswords || value.empty() ? value : std::string(cli_msg::kPasswordPlaceholder);
  };
  for (const auto& field : kFields) {
    std::string value;
    switch (field.kind) {
      case FieldKind::kText:
      case FieldKind::kDays:
      case FieldKind::kFolder:
        value = draft.*field.text;
        break;
      case FieldKind::kSecret:
        value = hidden(draft.*field.text);
        break;
      case FieldKind::kSwitch:
      case FieldKind::kFixed:
        value = draft.*field.flag ? "true" : "false";
        break;
      case FieldKind::kEdition:
        value = std::to_string(draft.edition) + " (" + EditionName(draft.edition) + ")";
        break;
      case FieldKind::kLevel: {
        const int level = draft.compressionLevel.value_or(-1);
        value = level >= 0 && level < static_cast<int>(std::size(app_msg::kCompressionLevelNames))
                    ? app_msg::kCompressionLevelNames[level]
                    : "";
        break;
      }
      case FieldKind::kPassword:
        value = hidden(draft.archivePassword);
        break;
    }
    out << field.column << "=" << value << "\n";
  }
  out << kAutostartKey << "=" << (autostart ? "true" : "false") << "\n";
  out << cli_msg::kAccountSetsHeader;
  for (const auto& row : draft.accountSets) {
    out << (row.ticked ? "[x] " : "[ ] ") << row.name;
    if (!row.number.empty()) out << " (" << row.number << ")";
    out << "\n";
  }
  out << nextBackup << "\n";
}

// The window's start-with-the-system box put into the state asked for; its
// warnings (with the reason) on standard error; exit 1 when the registration
// does not end up so.
int SetAutostart(MachineServices& machine, bool on, std::ostream& err) {
  for (const std::string& warning : SwitchAutostart(machine.autostart(), on).warnings)
    err << warning << "\n";
  return machine.AutostartRegistered() == on ? kExitOk : kExitNotRegistered;
}

int Usage(std::ostream& err, const std::string& problem) {
  err << "veltora-cli settings: " << problem << "\n" << cli_msg::kSettingsUsage;
  return kExitUsage;
}

}  // namespace

int RunSettingsCommand(const std::string& appFolder, const CliContext& context,
                       const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (args.empty()) return Usage(err, cli_msg::kSettingsNeedsAction);
  const std::string& action = args[0];
  std::vector<std::string> words(args.begin() + 1, args.end());

  bool showPasswords = false;
  std::optional<SetRequest> request;
  if (action == "show") {
    if (words.size() > 1 || (words.size() == 1 && words[0] != "--show-passwords"))
      return Usage(err, cli_msg::kShowOptions);
    showPasswords = words.size() == 1;
  } else if (action == "set" || action == "tick") {
    if (action == "tick") {
      if (words.empty()) return Usage(err, cli_msg::kTickNeedsName);
      std::vector<std::string> asTicks;
      for (const auto& name : words) {
        asTicks.push_back("--tick");
        asTicks.push_back(name);
      }
      words = asTicks;
    }
    if (words.empty()) return Usage(err, cli_msg::kSetNeedsValue);
    std::string problem;
    request = ParseSetRequest(words, problem);
    if (!request) return Usage(err, problem);
    // A password as "-" comes from standard input, never the command line
    // that every local user can read while the command runs.
    for (auto& [field, value] : request->values) {
      const bool secret = field->kind == FieldKind::kSecret || field->kind == FieldKind::kPassword;
      if (!secret || value != "-") continue;
      std::optional<std::string> read;
      if (context.readSecret) read = context.readSecret(field->kind == FieldKind::kPassword);
      if (!read) return Usage(err, cli_msg::kSecretNotRead + std::string(field->column));
      value = std::move(*read);
    }
  } else {
    return Usage(err, cli_msg::kSettingsNeedsAction);
  }

  const auto readConfigured = [&]() -> std::optional<bool> {
    try {
      return AccountList(SettingsDatabase(appFolder)).HasRows();
    } catch (const std::exception& e) {
      err << "veltora-cli settings: "
          << DescribeSettingsProblem(DiagnoseSettingsDatabase(appFolder), e.what()) << "\n";
    }
    return std::nullopt;
  };
  std::optional<bool> configured = readConfigured();
  if (!configured) return kExitUsage;

  MachineServicesOptions options;
  options.settingsLockWait = context.settingsLockWait;
  MachineServices machine(appFolder, context, std::move(options));
  // A change holds the folder's settings lock from its load to its write:
  // another save in between would be overwritten by the whole row this one
  // loaded.
  std::shared_ptr<void> settingsLock;
  if (action != "show") {
    bool busy = false;
    std::string lockError;
    settingsLock = machine.HoldSettingsLock(busy, lockError);
    if (!settingsLock) {
      err << "veltora-cli settings: " << (busy ? std::string(op_msg::kSaveInProgress) : lockError)
          << "\n";
      return kExitUsage;
    }
    configured = readConfigured();  // another save may have made the choice meanwhile
    if (!configured) return kExitUsage;
  }

  // Loaded as "读取设置" loads: the account sets listed and ticked by the
  // stored list. It arms no wake timer and starts no guard: the serving agent
  // follows the saved file.
  LoadListener listener(err);
  AgentServices agentServices = machine.ForAgent(&listener);
  agentServices.guard = nullptr;
  agentServices.wakeTimer = nullptr;
  Agent agent(agentServices);
  if (!agent.Load()) return kExitUsage;
  machine.state().configured = *configured;
  SettingsDraft draft =
      SettingsDraftOf(agent.StoredSettings(), agent.AccountSets(), agent.BackupTimeText());
  if (action == "show") {
    ShowSettings(draft, listener.nextBackup, machine.AutostartRegistered(), showPasswords, out);
    return kExitOk;
  }

  // A save while a backup runs is refused, as in the window; the run lock
  // is held through the save so that no run starts on half-changed settings.
  // Other saves wait at the settings lock, so a held run lock is a run.
  std::string lockError;
  bool held = false;
  bool foreign = false;
  const auto runLock =
      AppFolderLock::TryAcquire(appFolder, kRunLockFileName, lockError, &held, &foreign);
  draft.backupRunning = !runLock && held;

  // The box alone is no change of the settings: nothing is saved.
  const bool saving = !request->values.empty() || request->ticks.has_value();
  if (!saving) return SetAutostart(machine, *request->autostart, err);
  // A run lock that cannot be held for another reason (a file or link that
  // another user put in its place) would let a run start on half-changed
  // settings: refused, as a backup refuses it.
  if (!runLock && !held) {
    err << "veltora-cli settings: "
        << (foreign ? ForeignLockText(kRunLockFileName) + app_msg::kForeignLockNoSave : lockError)
        << "\n";
    return kExitUsage;
  }

  const std::vector<std::string> tickedBefore = TickedNames(draft.accountSets);
  bool relistCatalogue = false;
  for (const auto& [field, value] : request->values) {
    // The file editions have no SQL Server login: one given is said to be
    // ignored, never stored where the window would not show it.
    if (IsSqlLogin(*field) && !IsSqlEdition(draft.edition)) {
      err << "veltora-cli settings: " << cli_msg::kSqlLoginIgnored << field->column << "\n";
      continue;
    }
    std::string problem;
    if (!ApplyValue(draft, *field, value, machine.runLog(), problem)) {
      err << "veltora-cli settings: " << problem << "\n";
      return kExitUsage;
    }
    relistCatalogue = relistCatalogue || field->kind == FieldKind::kEdition || IsSqlLogin(*field);
  }
  // A new login or edition lists the catalogue again, as Enter in the
  // password box does: on the time-outs loaded, with the user trimmed.
  if (relistCatalogue && IsSqlEdition(draft.edition)) {
    draft.accountSets.clear();
    draft.sqlUser = Trim(draft.sqlUser);
    if (draft.sqlUser.empty())
      listener.Message(MessageKind::kWarning, accounts_msg::kEnterSqlUser);
    else
      draft.accountSets = ListCatalogue(draft.edition, draft.sqlUser, draft.sqlPassword,
                                        agent.Configuration().timeouts, agentServices);
  }
  // A list made anew (another edition or folder) keeps the ticks it had, by
  // name, unless others are asked for.
  std::string missing;
  if (!TickExactly(draft.accountSets, request->ticks ? *request->ticks : tickedBefore,
                   request->ticks.has_value(), missing)) {
    err << "veltora-cli settings: " << cli_msg::kNoSuchAccountSet << missing << "\n";
    return kExitUsage;
  }

  try {
    const SettingsCheckOutcome checked = CheckSettingsForSave(draft, machine.checkPlaces());
    for (const SettingsRefusal& refusal : checked.refusals) err << refusal.text << "\n";
    if (!checked.passed) return kExitUsage;
    if (const auto failed = StoreSettings(machine.settings(), draft, checked.newArchivePassword)) {
      err << *failed << "\n";
      return kExitUsage;
    }
  } catch (const std::exception& e) {
    err << op_msg::kSaveFailed << e.what() << "\n";
    return kExitUsage;
  }
  if (!machine.state().configured.exchange(true)) machine.runLog().Append(op_msg::kServiceStarted);
  out << cli_msg::kSettingsSaved;
  return request->autostart ? SetAutostart(machine, *request->autostart, err) : kExitOk;
}

}  // namespace veltora
