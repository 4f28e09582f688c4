#include "operations/restore_to_folder.h"

#include <chrono>

#include "base/path.h"
#include "base/text.h"
#include "engine/backup_job.h"
#include "files/file_ops.h"
#include "operations/messages.h"

namespace veltora {
namespace {

namespace msg = op_msg;

RestoreResult Failed(std::string message) { return {false, std::move(message), {}, {}}; }

// A name beside `path` that is free: NAME.before-restore-STAMP, the next
// second while it is taken.
std::string AsideName(const std::string& path, const Clock& clock) {
  auto when = clock.Now();
  for (;;) {
    std::string aside = path + msg::kRestoreAsideSuffix + BackupStamp(ToLocalTime(when));
    if (!FileExists(aside) && !FolderExists(aside)) return aside;
    when += std::chrono::seconds(1);
  }
}

}  // namespace

RestoreResult RestoreToFolder(const RestoreRequest& request, const RestoreServices& s,
                              const RestoreSession& session, const RestorableBackup& b,
                              const std::string& password, LineLog& log) {
  const std::string folder = Trim(request.targetFolder);
  if (folder.empty() || IsSharePath(folder) || !FolderExists(folder))
    return Failed(msg::kRestoreTargetNotFolder + request.targetFolder);
  const std::string target = JoinPath(folder, b.accountSet);
  if (FolderExists(target)) return Failed(msg::kRestoreTargetNotFolder + target);
  const bool exists = FileExists(target);
  if (exists && !request.replace) return Failed(msg::kRestoreTargetExists + target);

  WorkFolder work(folder, s.marker);
  if (work.path().empty())
    return Failed(msg::kRestoreTargetNotWritable + folder + msg::kRestoreReason + work.reason());
  const std::string extracted = JoinPath(work.path(), b.accountSet);
  if (const auto failed =
          TakeOutFromAny(s, b, CopiesOf(b, session.sources), password, work.path(), extracted, log))
    return Failed(msg::kRestoreAllSourcesFailed + *failed);

  RestoreResult result;
  FileSystem& local = session.files->Router().local();
  if (exists) {
    result.keptAside = AsideName(target, *s.clock);
    if (const FileOutcome moved = local.Rename(target, result.keptAside); !moved)
      return Failed(msg::kRestoreKeepAsideFailed + target + msg::kRestoreReason + moved.error);
  }
  if (const FileOutcome placed = local.Rename(extracted, target); !placed) {
    // The file that was there goes back under its name.
    if (!result.keptAside.empty()) local.Rename(result.keptAside, target);
    return Failed(msg::kRestorePlaceFailed + target + msg::kRestoreReason + placed.error);
  }
  // Made in the private work folder, the ledger had that folder's access;
  // in its place it takes what the folder gives its files.
  TakeFolderAccess(target);
  result.ok = true;
  result.restoredTo = target;
  result.message = msg::kRestoreFileDone + target;
  return result;
}

}  // namespace veltora
