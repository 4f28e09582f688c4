// `restore` and `verify`: the restore logic of the window, on the command line.
#include <memory>
#include <mutex>
#include <ostream>

#include "app/single_instance.h"
#include "base/backup_name.h"
#include "base/date_time.h"
#include "base/line_log.h"
#include "base/text.h"
#include "cli/cli.h"
#include "cli/messages.h"
#include "cli/progress_display.h"
#include "machine/backup_composition.h"
#include "operations/backup_source.h"
#include "operations/messages.h"
#include "operations/restore.h"
#include "operations/restore_catalogue.h"
#include "operations/verify.h"
#include "operations/weekly_test_restore.h"
#include "ui/messages.h"

namespace veltora {
namespace {

// The lines of a restore to standard output; the progress line makes way.
class OutputLog final : public LineLog {
 public:
  OutputLog(std::ostream& out, ProgressDisplay& progress, std::mutex& mutex)
      : out_(out), progress_(progress), mutex_(mutex) {}
  void Append(std::string_view line) override {
    std::lock_guard lock(mutex_);
    progress_.ClearLine();
    out_ << line << "\n" << std::flush;
  }

 private:
  std::ostream& out_;
  ProgressDisplay& progress_;
  std::mutex& mutex_;
};

// Where the copies lie: "本机", "本机和远程", "本机、远程和异地", ...
std::string WhereText(const RestorableBackup& b) {
  std::vector<const char*> sides;
  if (!b.localPath.empty()) sides.push_back(cli_msg::kWhereLocal);
  if (!b.sharePath.empty()) sides.push_back(cli_msg::kWhereShare);
  if (!b.offsiteKey.empty()) sides.push_back(cli_msg::kWhereOffsite);
  std::string text;
  for (std::size_t k = 0; k < sides.size(); ++k) {
    if (k > 0) text += k + 1 == sides.size() ? cli_msg::kWhereAnd : cli_msg::kWhereSeparator;
    text += sides[k];
  }
  return text;
}

// The command's services and what they print through.
struct Session {
  Session(const std::string& appFolder, const CliContext& context, std::ostream& out,
          std::ostream& err)
      : progress(err, context.errorStreamIsTerminal),
        log(out, progress, mutex),
        sqlServer(MakeSqlServerFactory(context.sqlStandinFolder, context.sqlServerHost,
                                       context.sqlServerPort)),
        services(ComposeRestore(appFolder, context, *sqlServer, [this](const ProgressReport& r) {
          std::lock_guard lock(mutex);
          progress.Show(r);
        })) {}
  std::mutex mutex;
  ProgressDisplay progress;
  OutputLog log;
  std::unique_ptr<SqlServerFactory> sqlServer;
  RestoreServices services;
};

// A restore or a check reads the archives that a backup run writes and
// prunes: never both at once.
std::unique_ptr<AppFolderLock> TakeRunLock(const std::string& appFolder, std::ostream& err) {
  std::string error;
  auto lock = AppFolderLock::TryAcquire(appFolder, kRunLockFileName, error);
  if (!lock) err << "veltora-cli: " << cli_msg::kRestoreWhileBackup << error << "\n";
  return lock;
}

int ListCommand(const std::string& appFolder, const CliContext& context,
                const CatalogueRequest& request, std::ostream& out, std::ostream& err) {
  Session session(appFolder, context, out, err);
  RestoreCatalogue catalogue;
  try {
    catalogue = ListRestorableBackups(session.services, request, session.log);
  } catch (const std::exception& e) {
    err << "veltora-cli restore: " << e.what() << "\n";
    return kExitBackupIncomplete;
  }
  if (!catalogue.shareProblem.empty()) err << catalogue.shareProblem << "\n";
  if (!catalogue.offsiteProblem.empty()) err << catalogue.offsiteProblem << "\n";
  out << cli_msg::kRestoreListHeader;
  for (const auto& b : catalogue.backups) {
    out << b.accountSet << " | " << b.stamp << " | " << WhereText(b) << " | " << b.bytes << " | "
        << (b.digests ? cli_msg::kDigestKnown : cli_msg::kDigestUnknown) << " | ";
    if (b.fromManifest)
      out << cli_msg::kMadeBy << b.machine << cli_msg::kMadeByFolder << b.applicationFolderId
          << cli_msg::kMadeByEnd;
    else if (b.rowId != 0)
      out << b.rowId;
    else
      out << "-";
    out << "\n";
  }
  return kExitOk;
}

// `--share PATH` and `--share-user USER` at args[k]: taken (k moved past the
// value) or not. A repeated or blank one is not taken.
bool TakeShareOption(const std::vector<std::string>& args, std::size_t& k,
                     std::optional<GivenShare>& share, bool& userGiven) {
  if (k + 1 >= args.size() || Trim(args[k + 1]).empty()) return false;
  if (args[k] == "--share" && (!share || share->folder.empty())) {
    if (!share) share.emplace();
    share->folder = args[++k];
    return true;
  }
  if (args[k] == "--share-user" && !userGiven) {
    if (!share) share.emplace();
    share->user = args[++k];
    userGiven = true;
    return true;
  }
  return false;
}

// The given share's password, read after the archive password: standard
// input, or asked for on a terminal. False, with the usage line said, when
// the options do not fit or it cannot be read.
bool CompleteShare(const CliContext& context, std::optional<GivenShare>& share, bool userGiven,
                   std::ostream& err) {
  if (!share) return true;
  if (share->folder.empty()) {
    UsageError(err, cli_msg::kRestoreOptions);
    return false;
  }
  if (!userGiven) return true;
  auto password = context.readSecret ? context.readSecret(false) : std::nullopt;
  if (!password) {
    UsageError(err, cli_msg::kSharePasswordNotRead);
    return false;
  }
  share->password = *password;
  return true;
}

}  // namespace

int RunRestoreCommand(const std::string& appFolder, const CliContext& context,
                      const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (!args.empty() && args[0] == "--list") {
    CatalogueRequest list;
    list.manifests = true;
    bool named = false, userGiven = false, passwordFromInput = false;
    for (std::size_t k = 1; k < args.size(); ++k) {
      if (TakeShareOption(args, k, list.share, userGiven)) continue;
      if (args[k] == "--password-stdin" && !passwordFromInput) {
        passwordFromInput = true;
      } else if (args[k] == "--machine" && k + 1 < args.size() && list.machine.empty()) {
        list.machine = args[++k];
        if (Trim(list.machine).empty()) return UsageError(err, cli_msg::kRestoreOptions);
      } else if (!named && !args[k].starts_with("--")) {
        if (Trim(args[k]).empty()) return UsageError(err, cli_msg::kBlankAccountSetName);
        list.accountSet = args[k];
        named = true;
      } else {
        return UsageError(err, cli_msg::kRestoreOptions);
      }
    }
    if (passwordFromInput) {
      auto password = context.readSecret ? context.readSecret(false) : std::nullopt;
      if (!password) return UsageError(err, cli_msg::kPasswordNotRead);
      list.password = *password;
    }
    if (!CompleteShare(context, list.share, userGiven, err)) return kExitUsage;
    return ListCommand(appFolder, context, list, out, err);
  }
  if (args.empty() || args[0].starts_with("--")) return UsageError(err, cli_msg::kRestoreOptions);
  if (Trim(args[0]).empty()) return UsageError(err, cli_msg::kBlankAccountSetName);
  RestoreRequest request;
  request.accountSet = args[0];
  request.manifests = true;
  bool passwordFromInput = false, userGiven = false;
  for (std::size_t k = 1; k < args.size(); ++k) {
    if (TakeShareOption(args, k, request.share, userGiven)) continue;
    const std::string& a = args[k];
    const bool hasValue = k + 1 < args.size();
    if (a == "--stamp" && hasValue && request.stamp.empty()) {
      request.stamp = args[++k];
      if (!IsBackupStamp(request.stamp)) return UsageError(err, cli_msg::kRestoreStampForm);
    } else if (a == "--to" && hasValue && request.targetFolder.empty()) {
      request.targetFolder = args[++k];
    } else if (a == "--as-database" && hasValue && request.asDatabase.empty()) {
      request.asDatabase = args[++k];
    } else if (a == "--machine" && hasValue && request.machine.empty()) {
      request.machine = args[++k];
      if (Trim(request.machine).empty()) return UsageError(err, cli_msg::kRestoreOptions);
    } else if (a == "--replace" && !request.replace) {
      request.replace = true;
    } else if (a == "--password-stdin" && !passwordFromInput) {
      passwordFromInput = true;
    } else {
      return UsageError(err, cli_msg::kRestoreOptions);
    }
  }
  if (!request.targetFolder.empty() && !request.asDatabase.empty())
    return UsageError(err, cli_msg::kRestoreOptions);
  if (passwordFromInput) {
    auto password = context.readSecret ? context.readSecret(false) : std::nullopt;
    if (!password) return UsageError(err, cli_msg::kPasswordNotRead);
    request.password = *password;
  }
  if (!CompleteShare(context, request.share, userGiven, err)) return kExitUsage;

  auto lock = TakeRunLock(appFolder, err);
  if (!lock) return kExitBackupIncomplete;
  Session session(appFolder, context, out, err);
  // Over an account set's own database: a backup of it first, by the job
  // (which takes the run lock itself).
  session.services.backUpFirst = [&](const std::string&, std::string& reason) {
    lock.reset();
    const int code = RunBackupCommand(appFolder, context, context.sqlStandinFolder, out, err);
    lock = TakeRunLock(appFolder, err);
    if (code != kExitOk) reason = cli_msg::kBackupFirstIncomplete;
    return code == kExitOk && lock != nullptr;
  };
  const RestoreResult result = RestoreBackup(request, session.services, session.log);
  session.progress.ClearLine();
  if (!result.ok) {
    err << "veltora-cli restore: " << result.message << "\n";
    return kExitBackupIncomplete;
  }
  out << result.message << "\n";
  if (!result.keptAside.empty()) out << op_msg::kRestoreKeptAside << result.keptAside << "\n";
  return kExitOk;
}

int RunVerifyCommand(const std::string& appFolder, const CliContext& context,
                     const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  CatalogueRequest request;
  request.manifests = true;
  bool named = false;
  for (std::size_t k = 0; k < args.size(); ++k) {
    if (args[k] == "--machine" && k + 1 < args.size() && request.machine.empty()) {
      request.machine = args[++k];
      if (Trim(request.machine).empty()) return UsageError(err, cli_msg::kVerifyOptions);
    } else if (!named && !args[k].starts_with("--")) {
      if (Trim(args[k]).empty()) return UsageError(err, cli_msg::kBlankAccountSetName);
      request.accountSet = args[k];
      named = true;
    } else {
      return UsageError(err, cli_msg::kVerifyOptions);
    }
  }
  auto lock = TakeRunLock(appFolder, err);
  if (!lock) return kExitBackupIncomplete;
  Session session(appFolder, context, out, err);
  std::vector<VerifyResult> results;
  try {
    results = VerifyBackups(session.services, request, session.log);
  } catch (const std::exception& e) {
    err << "veltora-cli verify: " << e.what() << "\n";
    return kExitBackupIncomplete;
  }
  session.progress.ClearLine();
  // Recorded as the agent's weekly test is: `status` and the alarm show the
  // last test whoever made it, and a passed one counts for the week.
  // Another machine's backups tell nothing of this folder's own sets.
  std::vector<VerifyResult> own;
  for (const auto& r : results)
    if (r.machine.empty()) own.push_back(r);
  try {
    RecordVerifyResults(session.services, own);
  } catch (const std::exception& e) {
    err << "veltora-cli verify: " << op_msg::kTestRestoreNotRecorded << e.what() << "\n";
  }
  bool allPassed = !results.empty();
  for (const auto& r : results) {
    allPassed = allPassed && r.ok;
    out << r.accountSet << " | " << ArchiveSideName(r.side) << " | "
        << (r.stamp.empty() ? "-" : r.stamp) << " | "
        << (r.ok ? cli_msg::kVerifyOk : cli_msg::kVerifyFailed) << " | " << r.message;
    if (!r.machine.empty()) out << " | " << cli_msg::kMadeBy << r.machine;
    out << "\n";
  }
  if (results.empty()) err << cli_msg::kNothingToVerify << "\n";
  return allPassed ? kExitOk : kExitBackupIncomplete;
}

}  // namespace veltora
