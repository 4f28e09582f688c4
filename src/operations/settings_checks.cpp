#include "operations/settings_checks.h"

#include <algorithm>
#include <exception>
#include <functional>
#include <iterator>
#include <utility>

#include "accounts/account_sets.h"
#include "accounts/messages.h"
#include "app/backup_configuration.h"
#include "app/messages.h"
#include "base/path.h"
#include "base/text.h"
#include "base/whole_number.h"
#include "engine/archive_password.h"
#include "operations/messages.h"
#include "operations/schedule.h"
#include "settings/account_list.h"

namespace veltora {

namespace {

// One check. `applies` null: always. `fails` may put a field into its normal
// form on its way; `detail` is appended to the message (the driver's text of
// a failed connection). A check without a message has shown its own.
struct SaveCheck {
  std::function<bool()> applies = nullptr;
  std::function<bool(std::string& detail)> fails = nullptr;
  const char* message = nullptr;
  bool notice = false;
  std::optional<SettingsField> field = std::nullopt;
  bool select = false;
  bool stop = true;
};

bool OutOfRange(const std::optional<long long>& value, long long min, long long max) {
  return !value || *value < min || *value > max;
}

const char* ControlCharacterRefusal(SettingsField field) {
  switch (field) {
    case SettingsField::kSqlUser:
      return op_msg::kSqlUserControlCharacter;
    case SettingsField::kSqlPassword:
      return op_msg::kSqlPasswordControlCharacter;
    case SettingsField::kServerUser:
      return op_msg::kServerUserControlCharacter;
    case SettingsField::kServerPassword:
      return op_msg::kServerPasswordControlCharacter;
    case SettingsField::kShareUser:
      return op_msg::kShareUserControlCharacter;
    case SettingsField::kSharePassword:
      return op_msg::kSharePasswordControlCharacter;
    case SettingsField::kLocalFolder:
      return op_msg::kLocalFolderControlCharacter;
    case SettingsField::kShareFolder:
      return op_msg::kShareFolderControlCharacter;
    case SettingsField::kAccountFolder:
      return op_msg::kAccountFolderControlCharacter;
    default:
      return nullptr;
  }
}

// A spin field's value as the field holds it: its whole number put back into
// the range; the minimum when the text is no number.
int SpinValue(const std::string& text, int min, int max) {
  const auto value = WholeNumber(text);
  if (!value) return min;
  return static_cast<int>(std::clamp<long long>(*value, min, max));
}

SqlTimeouts TimeoutsOf(const SettingsDraft& d) {
  SqlTimeouts t;
  t.connectSeconds = SpinValue(d.connectTimeout, kConnectTimeoutMin, kConnectTimeoutMax);
  t.commandSeconds = SpinValue(d.commandTimeout, kCommandTimeoutMin, kCommandTimeoutMax);
  return t;
}

// The password group's rules, in order: the first refusal, if any. The old
// entry must be the password in force; the new one is stored trimmed, so a
// control character counts inside it (not in the old entry, so that a stored
// password with a tab can still be replaced).
std::optional<SettingsRefusal> PasswordChangeRefusal(const SettingsDraft& d) {
  const ArchivePasswordEntries& e = *d.passwordChange;
  const struct {
    bool refused;
    const char* message;
    SettingsField field;
  } rules[] = {
      {e.old != d.archivePassword, op_msg::kOldPasswordWrong, SettingsField::kOldArchivePassword},
      {HasForbiddenPasswordCharacter(e.old), op_msg::kPasswordForbiddenCharacter,
       SettingsField::kOldArchivePassword},
      {HasForbiddenPasswordCharacter(e.replacement), op_msg::kPasswordForbiddenCharacter,
       SettingsField::kNewArchivePassword},
      {HasForbiddenPasswordCharacter(e.confirmation), op_msg::kPasswordForbiddenCharacter,
       SettingsField::kConfirmArchivePassword},
      {HasControlCharacter(Trim(e.replacement)), op_msg::kPasswordControlCharacter,
       SettingsField::kNewArchivePassword},
      {HasControlCharacter(Trim(e.confirmation)), op_msg::kPasswordControlCharacter,
       SettingsField::kConfirmArchivePassword},
      {e.replacement != e.confirmation, op_msg::kPasswordMismatch,
       SettingsField::kConfirmArchivePassword},
      {IsArchivePasswordTooLong(e.replacement), op_msg::kPasswordTooLong,
       SettingsField::kNewArchivePassword},
      {IsArchivePasswordTooLong(e.confirmation), op_msg::kPasswordTooLong,
       SettingsField::kConfirmArchivePassword},
  };
  for (const auto& rule : rules)
    if (rule.refused)
      return SettingsRefusal{.text = rule.message, .field = rule.field, .select = true};
  return std::nullopt;
}

}  // namespace

SettingsCheckOutcome CheckSettingsForSave(SettingsDraft& d, SettingsCheckPlaces& places) {
  SettingsCheckOutcome outcome;
  const bool sqlEdition = IsSqlEdition(d.edition);
  const auto sql = [sqlEdition] { return sqlEdition; };
  const auto localOn = [&d] { return d.localBackup; };
  const auto remoteOn = [&d] { return d.shareBackup; };
  const auto fileEditionFolder = [&d, sqlEdition] {
    return !sqlEdition && !d.accountFolder.empty();
  };
  // Trimmed whether or not its switch is on.
  const auto trimmed = [](std::string& text) -> const std::string& {
    text = Trim(text);
    return text;
  };
  // A field the job reads holds no control character: users and folders as
  // their trimming will leave them, passwords and the SQL login as typed.
  const auto noControlCharacter = [&](SettingsField field, const std::string& text, bool trim,
                                      std::function<bool()> applies = nullptr) {
    return SaveCheck{
        .applies = std::move(applies),
        .fails = [&text,
                  trim](std::string&) { return HasControlCharacter(trim ? Trim(text) : text); },
        .message = ControlCharacterRefusal(field),
        .field = field,
        .select = true};
  };

  const SaveCheck checks[] = {
      // Never under a running backup.
      {.fails = [&](std::string&) { return d.backupRunning; },
       .message = op_msg::kSaveWhileBackupRuns},
      // The SQL editions need their server; how that went shows at the trial
      // connection below.
      {.applies = sql,
       .fails =
           [&](std::string&) {
             places.EnsureSqlServerRunning();
             return false;
           }},
      // A file edition's folder that is gone, or that means another place from
      // another working folder, is named: its empty list says nothing.
      {.applies = fileEditionFolder,
       .fails = [&](std::string&) { return HasControlCharacter(d.accountFolder); },
       .message = op_msg::kAccountFolderControlCharacter},
      {.applies = fileEditionFolder,
       .fails =
           [&](std::string& detail) {
             if (IsAbsolutePath(d.accountFolder)) return false;
             detail = d.accountFolder + op_msg::kAccountFolderNotAbsoluteSuffix;
             return true;
           },
       .message = op_msg::kAccountFolderPrefix},
      {.applies = fileEditionFolder,
       .fails =
           [&](std::string& detail) {
             if (places.FolderExists(d.accountFolder)) return false;
             detail = d.accountFolder + op_msg::kAccountFolderMissingSuffix;
             return true;
           },
       .message = op_msg::kAccountFolderPrefix},
      {.fails = [&](std::string&) { return d.accountSets.empty(); },
       .message = op_msg::kChooseAccountSets,
       .notice = true},
      // A level list without a choice gets the standard level.
      {.fails =
           [&](std::string&) {
             constexpr int kLevels = static_cast<int>(std::size(app_msg::kCompressionLevelNames));
             if (d.compressionLevel && (*d.compressionLevel < 0 || *d.compressionLevel >= kLevels))
               d.compressionLevel = 3;
             return false;
           }},
      // The password group, with its own messages.
      {.applies = [&d] { return d.passwordChange.has_value(); },
       .fails =
           [&](std::string&) {
             if (auto refusal = PasswordChangeRefusal(d)) {
               outcome.refusals.push_back(std::move(*refusal));
               return true;
             }
             outcome.newArchivePassword = Trim(d.passwordChange->replacement);
             return false;
           }},
      // The SQL login only where its boxes show.
      noControlCharacter(SettingsField::kSqlUser, d.sqlUser, false, sql),
      noControlCharacter(SettingsField::kSqlPassword, d.sqlPassword, false, sql),
      noControlCharacter(SettingsField::kServerUser, d.serverUser, true),
      noControlCharacter(SettingsField::kServerPassword, d.serverPassword, false),
      noControlCharacter(SettingsField::kShareUser, d.shareUser, true),
      noControlCharacter(SettingsField::kSharePassword, d.sharePassword, false),
      noControlCharacter(SettingsField::kLocalFolder, d.localFolder, true),
      noControlCharacter(SettingsField::kShareFolder, d.shareFolder, true),
      // The time-outs, for every edition: a value out of range is refused,
      // never stored as the nearest one. Then the SQL login.
      {.fails =
           [&](std::string&) {
             return OutOfRange(WholeNumber(d.connectTimeout), kConnectTimeoutMin,
                               kConnectTimeoutMax);
           },
       .message = op_msg::kConnectTimeoutInvalid,
       .field = SettingsField::kConnectTimeout},
      {.fails =
           [&](std::string&) {
             return OutOfRange(WholeNumber(d.commandTimeout), kCommandTimeoutMin,
                               kCommandTimeoutMax);
           },
       .message = op_msg::kCommandTimeoutInvalid,
       .field = SettingsField::kCommandTimeout},
      // The user as it stands, blanks and all: a login of blanks goes to the
      // trial connection, which names it in its refusal.
      {.applies = sql,
       .fails = [&](std::string&) { return d.sqlUser.empty(); },
       .message = accounts_msg::kEnterSqlUser,
       .field = SettingsField::kSqlUser},
      {.applies = sql,
       .fails =
           [&](std::string& detail) {
             return !places.TrialConnection(d.sqlUser, d.sqlPassword, TimeoutsOf(d), detail);
           },
       .message = accounts_msg::kCannotConnect,
       .field = SettingsField::kSqlUser},
      {.fails =
           [&](std::string&) {
             return std::none_of(d.accountSets.begin(), d.accountSets.end(),
                                 [](const auto& e) { return e.ticked; });
           },
       .message = op_msg::kChooseAccountSets,
       .notice = true},
      {.fails = [&](std::string&) { return trimmed(d.serverUser).empty() && localOn(); },
       .message = op_msg::kEnterServerUser,
       .field = SettingsField::kServerUser},
      {.fails = [&](std::string&) { return trimmed(d.shareUser).empty() && remoteOn(); },
       .message = op_msg::kEnterRemoteUser,
       .field = SettingsField::kShareUser},
      {.fails = [&](std::string&) { return trimmed(d.localFolder).empty() && localOn(); },
       .message = op_msg::kEnterServerFolder,
       .field = SettingsField::kLocalFolder},
      // Stored relative, the folder would move with whoever starts the agent.
      {.applies = [&] { return localOn() && !IsSharePath(d.localFolder); },
       .fails = [&](std::string&) { return !IsAbsolutePath(d.localFolder); },
       .message = op_msg::kLocalFolderNotAbsolute,
       .field = SettingsField::kLocalFolder,
       .select = true},
      // The local folder: it exists, is no share, takes a test folder.
      {.applies = localOn,
       .fails = [&](std::string&) { return !places.FolderExists(d.localFolder); },
       .message = op_msg::kLocalFolderInvalid,
       .field = SettingsField::kLocalFolder,
       .select = true},
      {.applies = localOn,
       .fails = [&](std::string&) { return IsSharePath(d.localFolder); },
       .message = op_msg::kLocalFolderIsNetwork,
       .field = SettingsField::kLocalFolder,
       .select = true},
      {.applies = localOn,
       .fails = [&](std::string&) { return !places.IsFolderWritable(d.localFolder); },
       .message = op_msg::kLocalFolderNotWritable,
       .field = SettingsField::kLocalFolder,
       .select = true},
      // A remote backup without a folder is saved all the same, with a word.
      {.fails = [&](std::string&) { return trimmed(d.shareFolder).empty() && remoteOn(); },
       .message = op_msg::kEnterRemoteFolder,
       .stop = false},
      {.applies = [&] { return remoteOn() && !d.shareFolder.empty(); },
       .fails = [&](std::string&) { return !IsSharePath(d.shareFolder); },
       .message = op_msg::kRemoteFolderLocalOnSave,
       .field = SettingsField::kShareFolder,
       .select = true},
      // The share may be down today; the save goes on.
      {.applies = [&] { return remoteOn() && IsSharePath(d.shareFolder); },
       .fails =
           [&](std::string&) {
             return !places.ConnectShare(d.shareFolder, d.shareUser, d.sharePassword);
           },
       .message = op_msg::kShareUnreachable,
       .stop = false},
      // A valid time is written back in its normal form and used at once.
      {.fails =
           [&](std::string&) {
             if (!IsValidTimeText(d.backupTime)) return true;
             d.backupTime = NormalizeTimeText(d.backupTime);
             outcome.backupTimeAccepted = true;
             return false;
           },
       .message = op_msg::kBackupTimeInvalid,
       .field = SettingsField::kBackupTime,
       .select = true},
      {.fails =
           [&](std::string&) { return OutOfRange(WholeNumber(d.keepCount), 0, kKeepCountMax); },
       .message = op_msg::kKeepCountInvalid,
       .field = SettingsField::kKeepCount},
      {.fails = [&](std::string&) { return !localOn() && !remoteOn(); },
       .message = op_msg::kChooseLocalOrRemote,
       .notice = true},
  };

  for (const SaveCheck& check : checks) {
    if (check.applies && !check.applies()) continue;
    std::string detail;
    if (!check.fails(detail)) continue;
    if (check.message != nullptr) {
      outcome.refusals.push_back(SettingsRefusal{.text = check.message + detail,
                                                 .notice = check.notice,
                                                 .field = check.field,
                                                 .select = check.select,
                                                 .stop = check.stop});
    }
    if (check.stop) return outcome;
  }
  outcome.passed = true;
  return outcome;
}

SettingsDraft SettingsDraftOf(const SettingsRow& row, std::vector<AccountSetEntry> accountSets,
                              const std::string& backupTimeBefore) {
  const auto digits = [](int value, int min, int max) {
    return std::to_string(std::clamp(value, min, max));
  };
  SettingsDraft d;
  d.edition = row.edition >= 0 && row.edition < kEditionCount ? row.edition : 0;
  const bool sqlEdition = IsSqlEdition(d.edition);
  d.accountFolder = sqlEdition ? row.accountFolder : Trim(row.accountFolder);
  d.accountSets = std::move(accountSets);
  if (sqlEdition) {
    d.sqlUser = Trim(row.sqlUser);
    d.sqlPassword = row.sqlPassword;
  }
  d.serverUser = row.serverUser;
  d.serverPassword = row.serverPassword;
  d.shareUser = row.shareUser;
  d.sharePassword = row.sharePassword;
  d.localBackup = row.localBackup;
  d.shareBackup = row.shareBackup;
  d.localFolder = row.localFolder;
  d.shareFolder = row.shareFolder;
  d.connectTimeout = digits(row.connectTimeout, kConnectTimeoutMin, kConnectTimeoutMax);
  d.commandTimeout = digits(row.commandTimeout, kCommandTimeoutMin, kCommandTimeoutMax);
  d.backupTime =
      IsValidTimeText(row.backupTime) ? NormalizeTimeText(row.backupTime) : backupTimeBefore;
  d.keepCount = digits(row.keepCount, 0, kKeepCountMax);
  d.daysBetweenBackups = digits(row.daysBetweenBackups, kIntervalDaysMin, kIntervalDaysMax);
  d.compressionLevel = CompressionLevelFromName(row.compressionLevel);
  d.guardSqlServer = row.guardSqlServer;
  d.archivePassword = row.archivePassword;
  return d;
}

SettingsRow SettingsRowOf(const SettingsDraft& d) {
  constexpr int kLevels = static_cast<int>(std::size(app_msg::kCompressionLevelNames));
  SettingsRow r;
  r.edition = d.edition >= 0 && d.edition < kEditionCount ? d.edition : 0;
  r.accountFolder = d.accountFolder;
  r.sqlUser = d.sqlUser;
  r.sqlPassword = d.sqlPassword;
  r.serverUser = d.serverUser;
  r.serverPassword = d.serverPassword;
  r.shareUser = d.shareUser;
  r.sharePassword = d.sharePassword;
  r.localBackup = d.localBackup;
  r.shareBackup = d.shareBackup;
  r.localFolder = d.localFolder;
  r.shareFolder = d.shareFolder;
  r.keepCount = SpinValue(d.keepCount, 0, kKeepCountMax);
  const int level = d.compressionLevel.value_or(3);
  r.compressionLevel = app_msg::kCompressionLevelNames[level >= 0 && level < kLevels ? level : 3];
  r.backupTime = d.backupTime;
  const SqlTimeouts timeouts = TimeoutsOf(d);
  r.connectTimeout = timeouts.connectSeconds;
  r.commandTimeout = timeouts.commandSeconds;
  r.daysBetweenBackups = SpinValue(d.daysBetweenBackups, kIntervalDaysMin, kIntervalDaysMax);
  r.guardSqlServer = d.guardSqlServer;
  return r;
}

std::optional<std::string> StoreSettings(const SettingsSource& settings, const SettingsDraft& draft,
                                         const std::optional<std::string>& newArchivePassword) {
  std::vector<AccountListRow> accountList;
  for (const AccountSetEntry& entry : draft.accountSets)
    if (entry.ticked) accountList.push_back({entry.number, entry.name, entry.database});
  const SettingsRow values = SettingsRowOf(draft);
  std::unique_ptr<SettingsDatabase> db;
  try {
    db = settings.Open();
  } catch (...) {
    return std::string(op_msg::kSaveOpenFailed);
  }
  try {
    if (newArchivePassword)
      SettingsTable(*db).SaveWithAccountList(accountList, values, *newArchivePassword);
    else
      SettingsTable(*db).SaveWithAccountList(accountList, values);
  } catch (const std::exception& e) {
    return std::string(op_msg::kSaveWriteFailed) + e.what();
  }
  return std::nullopt;
}

}  // namespace veltora
