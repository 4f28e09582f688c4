#include "operations/settings_checks.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "accounts/messages.h"
#include "app/backup_configuration.h"
#include "app/messages.h"
#include "base/path.h"
#include "base/text.h"
#include "base/whole_number.h"
#include "operations/messages.h"
#include "operations/schedule.h"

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

}  // namespace

bool CheckSettingsForSave(SettingsDraft& d, const SettingsCheckServices& s,
                          const std::function<void(const SettingsRefusal&)>& refused) {
  const auto sql = [&d] { return d.sqlEdition; };
  const auto localOn = [&d] { return d.localBackup; };
  const auto remoteOn = [&d] { return d.shareBackup; };
  const auto fileEditionFolder = [&d] { return !d.sqlEdition && !d.accountFolder.empty(); };
  // Trimmed whether or not its switch is on, and shown so at once.
  const auto trimmed = [&](SettingsField field, std::string& text) -> const std::string& {
    text = Trim(text);
    if (s.normalised) s.normalised(field, text);
    return text;
  };
  // A field the job reads holds no control character: users and folders as
  // their trimming will leave them, passwords and the SQL login as typed.
  const auto noControlCharacter = [&](SettingsField field, const std::string& text, bool trim,
                                      std::function<bool()> applies = nullptr) {
    return SaveCheck{
        .applies = std::move(applies),
        .fails = [&text, trim](std::string&) { return HasControlCharacter(trim ? Trim(text) : text); },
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
             if (s.ensureSqlServerRunning) s.ensureSqlServerRunning();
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
             if (s.folderExists(d.accountFolder)) return false;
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
             if (d.compressionLevel && (*d.compressionLevel < 0 || *d.compressionLevel >= kLevels)) {
               d.compressionLevel = 3;
               if (s.levelSettled) s.levelSettled(3);
             }
             return false;
           }},
      // The password group answers with its own messages.
      {.applies = [&d] { return d.changeArchivePassword; },
       .fails = [&](std::string&) { return s.archivePasswordRefused(); }},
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
             return !s.trialConnection(d.sqlUser, d.sqlPassword, detail);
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
      {.fails =
           [&](std::string&) {
             return trimmed(SettingsField::kServerUser, d.serverUser).empty() && localOn();
           },
       .message = op_msg::kEnterServerUser,
       .field = SettingsField::kServerUser},
      {.fails =
           [&](std::string&) {
             return trimmed(SettingsField::kShareUser, d.shareUser).empty() && remoteOn();
           },
       .message = op_msg::kEnterRemoteUser,
       .field = SettingsField::kShareUser},
      {.fails =
           [&](std::string&) {
             return trimmed(SettingsField::kLocalFolder, d.localFolder).empty() && localOn();
           },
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
       .fails = [&](std::string&) { return !s.folderExists(d.localFolder); },
       .message = op_msg::kLocalFolderInvalid,
       .field = SettingsField::kLocalFolder,
       .select = true},
      {.applies = localOn,
       .fails = [&](std::string&) { return IsSharePath(d.localFolder); },
       .message = op_msg::kLocalFolderIsNetwork,
       .field = SettingsField::kLocalFolder,
       .select = true},
      {.applies = localOn,
       .fails = [&](std::string&) { return !s.isFolderWritable(d.localFolder); },
       .message = op_msg::kLocalFolderNotWritable,
       .field = SettingsField::kLocalFolder,
       .select = true},
      // A remote backup without a folder is saved all the same, with a word.
      {.fails =
           [&](std::string&) {
             return trimmed(SettingsField::kShareFolder, d.shareFolder).empty() && remoteOn();
           },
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
             return !s.connectShare(d.shareFolder, d.shareUser, d.sharePassword);
           },
       .message = op_msg::kShareUnreachable,
       .stop = false},
      // A valid time is written back in its normal form and used at once.
      {.fails =
           [&](std::string&) {
             if (!IsValidTimeText(d.backupTime)) return true;
             d.backupTime = NormalizeTimeText(d.backupTime);
             if (s.normalised) s.normalised(SettingsField::kBackupTime, d.backupTime);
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
      refused(SettingsRefusal{.text = check.message + detail,
                              .notice = check.notice,
                              .field = check.field,
                              .select = check.select,
                              .stop = check.stop});
    }
    if (check.stop) return false;
  }
  return true;
}

}  // namespace veltora
