// The file target: a file edition's ledger back into a folder of this
// machine, under the account set's file name. A file already there stays
// unless the request replaces it; then it is kept aside beside it as
// NAME.before-restore-STAMP, and put back when the ledger cannot be placed.
#pragma once

#include <string>

#include "base/line_log.h"
#include "operations/restore.h"
#include "operations/restore_session.h"

namespace veltora {

// Restores `backup` of the session into request.targetFolder, opened with
// `password`.
RestoreResult RestoreToFolder(const RestoreRequest& request, const RestoreServices& services,
                              const RestoreSession& session, const RestorableBackup& backup,
                              const std::string& password, LineLog& log);

}  // namespace veltora
