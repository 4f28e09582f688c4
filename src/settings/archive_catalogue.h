// The archive catalogue: table bakarchive, one row per archive this
// application folder made or knows the digests of, by side, folder and file
// name. The program's own table: created by the first record, so a database
// made before it, and the prepared empty one, go on working; the trim of the
// backup table never touches it.
//
// A row says two things, each with its own time: that the archive is this
// folder's own (recorded; only such archives may retention count and delete),
// and what its digests are (digested). Either may be known without the other:
// a digest recorded after the own-archive row was lost, for one.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "settings/settings_database.h"

namespace veltora {

inline constexpr char kArchiveCatalogueTable[] = "bakarchive";

// One archive's digests: the backup inside it (the .bak the server wrote or
// the copied ledger) and the archive file itself, each as sha256sum prints it.
// Without compression the archive is the backup, and both halves are equal.
struct BackupDigestRow {
  std::string side;  // a side key (side_keys.h)
  std::string folder;
  std::string fileName;  // the archive's name in folder
  std::string stamp;
  std::string contentName;  // the backup's file name inside the archive
  std::string contentSha256;
  std::int64_t contentBytes = 0;
  std::string archiveSha256;
  std::int64_t archiveBytes = 0;
  std::string recorded;  // when the digests were: "yyyy-mm-dd hh:mm:ss", local time
};

class ArchiveCatalogue {
 public:
  explicit ArchiveCatalogue(const SettingsDatabase& db) : db_(db.Handle()) {}

  // `side` is a side key (side_keys.h); `folder` as the job spells it, with
  // its separator. Recording an archive again keeps its digests.
  void Record(std::string_view side, std::string_view folder, std::string_view fileName,
              std::string_view stamp);
  // Forgets the archive and its digests.
  void Forget(std::string_view side, std::string_view folder, std::string_view fileName);
  // The file names recorded as own in folder on side.
  std::vector<std::string> ListFiles(std::string_view side, std::string_view folder) const;
  // A row per side, folder and archive name; recording one again replaces
  // the digests.
  void RecordDigests(const BackupDigestRow& row);
  // Every archive with digests, newest stamp first.
  std::vector<BackupDigestRow> ListDigests() const;

 private:
  sqlite3* db_;
};

// Folds the tables an older database kept the same facts in, ownbakfile (the
// own archives, with digest columns never filled) and bakdigest (the
// digests), into the catalogue, in one transaction, and drops them. Either,
// both or none may be there, and the catalogue too; nothing is lost. Does
// nothing, and writes nothing, on a database without the older tables.
void MigrateArchiveCatalogue(const SettingsDatabase& db);

}  // namespace veltora
