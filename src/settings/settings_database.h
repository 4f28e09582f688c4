// The settings database: an SQLite file "Setlog.dll" in the application folder
// and its spare copy "setlog.dlb". A SettingsDatabase is the connection; each
// table has a small class of its own that works through it: SettingsTable
// (bakset, the settings row), AccountList (accountlist), BackupTable (baklog,
// the backup table), ArchiveCatalogue (the archives this application folder
// made, with their digests), VerificationTable (the test restores) and
// OffsiteSettingsTable. A table object only borrows the connection: keep the
// connection alive while it is used.
//
// The program never creates the database: it is built from
// resources/settings_schema.sql by veltora-make-settings-db and put in place by
// InstallSettingsDatabase. A SettingsDatabase object is one connection; give
// each thread its own object. The journal runs in WAL mode so that the spare
// copy and the log window can read while the backup thread writes, and every
// connection waits for another one's lock (kSettingsBusyTimeout) before a
// statement fails with "database is locked".
//
// Every value reaches SQLite as a bound parameter. Every failure throws
// std::runtime_error whose what() is SQLite's own message text (for a failed
// open followed by the path).
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/sqlite_handles.h"

namespace veltora {

inline constexpr char kSettingsDatabaseFileName[] = "Setlog.dll";
inline constexpr char kSpareCopyFileName[] = "setlog.dlb";

// How long a connection waits for a lock held by another connection (the
// window saving while the backup thread records a row, a log being read in
// another process). A backup row that still cannot be written after this is
// an error the run reports.
inline constexpr std::chrono::milliseconds kSettingsBusyTimeout{30000};

// The tables every settings database has.
inline constexpr const char* kSettingsTables[] = {"bakset", "accountlist", "baklog"};

// folder + "Setlog.dll" / folder + "setlog.dlb", joined with one separator.
std::string SettingsDatabasePath(std::string_view appFolder);
std::string SpareCopyPath(std::string_view appFolder);

// Builds a fresh settings database at target from the schema script. Refuses
// when anything exists at target. The file is owner-only. Used by the build
// tool veltora-make-settings-db.
void CreateSettingsDatabase(const std::string& schemaPath, const std::string& target);

// Puts the prepared database into an application folder as its Setlog.dll.
// Refuses when the folder already has one (in any letter case): a live
// database with its settings and history is never replaced. The copy is made
// through SQLite, so it is consistent even if the prepared file is in use, and
// it is owner-only.
void InstallSettingsDatabase(const std::string& preparedFile, std::string_view appFolder);

class SettingsDatabase {
 public:
  // Opens the existing Setlog.dll of appFolder for reading and writing; never
  // creates it. When the file is missing but the folder holds a spelling that
  // differs only in letter case, that file is used (Windows would see the
  // same file). The clock feeds the SQL function now(); the system clock when
  // null. Throws when the file cannot be opened for writing, is no database
  // or lacks one of the three tables; DiagnoseSettingsDatabase
  // (settings_repair.h) then tells which of these it is. Opening brings the
  // program's own tables of an older database up to date
  // (MigrateArchiveCatalogue), so a spare copy put back goes through it too.
  explicit SettingsDatabase(std::string_view appFolder,
                            std::shared_ptr<const Clock> clock = nullptr,
                            std::chrono::milliseconds busyTimeout = kSettingsBusyTimeout);
  ~SettingsDatabase();
  SettingsDatabase(SettingsDatabase&&) noexcept;
  SettingsDatabase& operator=(SettingsDatabase&&) noexcept;
  SettingsDatabase(const SettingsDatabase&) = delete;
  SettingsDatabase& operator=(const SettingsDatabase&) = delete;

  const std::string& folder() const { return folder_; }
  // The file actually opened.
  const std::string& path() const { return path_; }
  // The open connection, which the table classes borrow.
  sqlite3* Handle() const { return db_.get(); }

  // Refreshes setlog.dlb beside the database with SQLite's online backup: the
  // copy is written to a temporary file and renamed over the old one, so
  // setlog.dlb is always a whole, consistent database, even while another
  // connection writes. It is a self-contained file (no WAL) and owner-only.
  void MakeSpareCopy() const;

 private:
  std::string folder_;
  std::string path_;
  std::shared_ptr<const Clock> clock_;
  std::chrono::milliseconds busyTimeout_;
  ScopedSqlite db_;
};

// The settings database file of a folder: the exact spelling, or a case
// variant that exists; the exact spelling when neither exists.
std::string ResolveSettingsDatabasePath(std::string_view appFolder);

}  // namespace veltora
