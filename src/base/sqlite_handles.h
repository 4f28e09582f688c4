// Owned SQLite handles, for every part of the program that holds one (the
// settings database, the stand-in SQL Server). Each is given back exactly
// once, on whatever path leaves the scope: a connection is closed, a statement
// finalized, a backup finished. Where the result of closing matters (a copy
// must be complete), the code closes explicitly and releases the guard.
//
// Header-only, so that base itself never links SQLite: include it only from a
// target that does.
#pragma once

#include <sqlite3.h>

#include "base/scoped_handle.h"

namespace veltora {

struct SqliteConnectionTraits {
  static sqlite3* Invalid() { return nullptr; }
  static void Close(sqlite3* db) noexcept { sqlite3_close_v2(db); }
};
using ScopedSqlite = ScopedHandle<sqlite3*, SqliteConnectionTraits>;

struct SqliteStatementTraits {
  static sqlite3_stmt* Invalid() { return nullptr; }
  static void Close(sqlite3_stmt* stmt) noexcept { sqlite3_finalize(stmt); }
};
using ScopedSqliteStatement = ScopedHandle<sqlite3_stmt*, SqliteStatementTraits>;

struct SqliteBackupTraits {
  static sqlite3_backup* Invalid() { return nullptr; }
  static void Close(sqlite3_backup* backup) noexcept { sqlite3_backup_finish(backup); }
};
using ScopedSqliteBackup = ScopedHandle<sqlite3_backup*, SqliteBackupTraits>;

}  // namespace veltora
