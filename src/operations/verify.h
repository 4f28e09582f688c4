// The test restore of the newest backup of each ticked account set (or of
// the named one), from each side that keeps it: extraction into a private
// work folder, the digest check, and for SQL editions RESTORE VERIFYONLY of
// the backup. One result per set and side.
#pragma once

#include <string>
#include <vector>

#include "base/line_log.h"
#include "engine/backup_records.h"
#include "operations/restore_catalogue.h"
#include "operations/restore_services.h"

namespace veltora {

struct VerifyResult {
  std::string accountSet;
  ArchiveSide side = ArchiveSide::kLocal;
  std::string stamp;
  bool ok = false;
  std::string message;
  // The machine whose backup was tested, as its manifest says; empty for a
  // backup of this folder's own records.
  std::string machine;
};

// Throws as ListRestorableBackups does.
std::vector<VerifyResult> VerifyBackups(const RestoreServices& services,
                                        const std::string& accountSet, LineLog& log);
// The same for a request; backups found through the manifests are tested
// with the password that authenticated their manifest.
std::vector<VerifyResult> VerifyBackups(const RestoreServices& services,
                                        const CatalogueRequest& request, LineLog& log);

}  // namespace veltora
