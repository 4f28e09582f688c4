// The checks a save of the settings passes, in their fixed order and with
// their texts: one owner for the window's "保存设置" and for the command line.
// No view: the values come as typed, the machine's answers through callbacks.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/account_set.h"

namespace veltora {

// The field a refusal concerns, where the window puts the cursor.
enum class SettingsField {
  kAccountFolder,
  kSqlUser,
  kSqlPassword,
  kServerUser,
  kServerPassword,
  kShareUser,
  kSharePassword,
  kLocalFolder,
  kShareFolder,
  kConnectTimeout,
  kCommandTimeout,
  kBackupTime,
  kKeepCount,
};

// The values about to be saved, as typed. The numbers stay text: a value that
// is no whole number is refused, never read as the nearest one. The checks
// trim the users and folders and write a valid time in its normal form here.
struct SettingsDraft {
  bool sqlEdition = false;
  std::string accountFolder;
  std::vector<AccountSetEntry> accountSets;
  std::string sqlUser;
  std::string sqlPassword;
  std::string serverUser;
  std::string serverPassword;
  std::string shareUser;
  std::string sharePassword;
  bool localBackup = false;
  bool shareBackup = false;
  std::string localFolder;
  std::string shareFolder;
  std::string connectTimeout;
  std::string commandTimeout;
  std::string backupTime;
  std::string keepCount;
  // The index chosen in the level list; nothing when the list is empty.
  std::optional<int> compressionLevel;
  bool changeArchivePassword = false;  // the password group is ticked
  bool backupRunning = false;
};

// What the checks ask of the machine and of their caller.
struct SettingsCheckServices {
  // Starts the SQL editions' server; may be empty. Whatever goes wrong it
  // records itself and never throws: the trial connection tells.
  std::function<void()> ensureSqlServerRunning;
  std::function<bool(const std::string& folder)> folderExists;
  std::function<bool(const std::string& folder)> isFolderWritable;
  // The SQL Server login tried against master; false with the driver's text.
  std::function<bool(const std::string& user, const std::string& password, std::string& error)>
      trialConnection;
  std::function<bool(const std::string& folder, const std::string& user,
                     const std::string& password)>
      connectShare;
  // The new archive password's own checks, which answer with their own
  // messages: true when they refused it.
  std::function<bool()> archivePasswordRefused;
  // A field the checks put into its normal form (trimmed, the time written
  // out), at the moment they do: the window shows it at once.
  std::function<void(SettingsField field, const std::string& text)> normalised;
  // A level list without a valid choice given the standard level.
  std::function<void(int level)> levelSettled;
};

// One failed check with a text to show.
struct SettingsRefusal {
  std::string text;
  bool notice = false;  // an information box rather than a warning
  std::optional<SettingsField> field;
  bool select = false;  // the field's text selected as well as focused
  bool stop = true;     // false: the save goes on after the word
};

// Runs the checks in order. Each failed check with a text goes to `refused`
// as it fails; the answer is false at the first one that stops the save.
bool CheckSettingsForSave(SettingsDraft& draft, const SettingsCheckServices& services,
                          const std::function<void(const SettingsRefusal&)>& refused);

}  // namespace veltora
