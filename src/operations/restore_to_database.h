// The database target: a SQL edition's backup restored by the server into a
// new database beside the account set's own, or over its own database once a
// fresh backup of that database has completed. The server reads the backup
// from the local backup folder, where it writes its backups.
#pragma once

#include <string>

#include "base/line_log.h"
#include "operations/restore.h"
#include "operations/restore_session.h"

namespace veltora {

// Restores `backup` of the session into request.asDatabase, or over its own
// database when that is empty and the request replaces; opened with
// `password`.
RestoreResult RestoreToDatabase(const RestoreRequest& request, const RestoreServices& services,
                                const RestoreSession& session, const RestorableBackup& backup,
                                const std::string& password, LineLog& log);

}  // namespace veltora
