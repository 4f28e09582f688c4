#include "settings/archive_catalogue.h"

#include "settings/sqlite_support.h"

namespace veltora {
namespace {

using sqlite::Exec;
using sqlite::Statement;

constexpr char kOwnArchiveTable[] = "ownbakfile";
constexpr char kDigestTable[] = "bakdigest";

// Everything but the keys is nullable: a row may know its digests before it
// is recorded as own, or the reverse. versionid names an off-site object's
// version.
void EnsureCatalogue(sqlite3* db) {
  Exec(db,
       "create table if not exists bakarchive(id integer primary key autoincrement,"
       "side text not null,folder text not null,filename text not null,stamp text not null,"
       "recorded text,contentname text,contentsha256 text,contentbytes integer,"
       "archivesha256 text,archivebytes integer,digested text,versionid text,"
       "unique(side,folder,filename))");
}

// The digest columns of an upsert from the row being inserted.
constexpr char kTakeDigests[] =
    "stamp=excluded.stamp,contentname=excluded.contentname,"
    "contentsha256=excluded.contentsha256,contentbytes=excluded.contentbytes,"
    "archivesha256=excluded.archivesha256,archivebytes=excluded.archivebytes,"
    "digested=excluded.digested";

}  // namespace

void ArchiveCatalogue::Record(std::string_view side, std::string_view folder,
                              std::string_view fileName, std::string_view stamp) {
  EnsureCatalogue(db_);
  Statement s(db_,
              "insert into bakarchive(side,folder,filename,stamp,recorded) values(?,?,?,?,now()) "
              "on conflict(side,folder,filename) do update set stamp=excluded.stamp,"
              "recorded=excluded.recorded");
  s.Bind(1, side).Bind(2, folder).Bind(3, fileName).Bind(4, stamp);
  s.Run();
}

void ArchiveCatalogue::Forget(std::string_view side, std::string_view folder,
                              std::string_view fileName) {
  EnsureCatalogue(db_);
  Statement s(db_, "delete from bakarchive where side=? and folder=? and filename=?");
  s.Bind(1, side).Bind(2, folder).Bind(3, fileName);
  s.Run();
}

std::vector<std::string> ArchiveCatalogue::ListFiles(std::string_view side,
                                                     std::string_view folder) const {
  std::vector<std::string> names;
  if (!sqlite::HasTable(db_, kArchiveCatalogueTable)) return names;
  Statement s(db_,
              "select filename from bakarchive where side=? and folder=? and recorded is not null");
  s.Bind(1, side).Bind(2, folder);
  while (s.Step()) names.push_back(s.Text(0));
  return names;
}

void ArchiveCatalogue::RecordDigests(const BackupDigestRow& row) {
  EnsureCatalogue(db_);
  // The archive's row is usually there already: updated in place, so that an
  // insert attempt does not use up an id.
  Statement update(db_,
                   "update bakarchive set stamp=?4,contentname=?5,contentsha256=?6,"
                   "contentbytes=?7,archivesha256=?8,archivebytes=?9,digested=now() "
                   "where side=?1 and folder=?2 and filename=?3");
  Statement insert(db_,
                   "insert into bakarchive(side,folder,filename,stamp,contentname,contentsha256,"
                   "contentbytes,archivesha256,archivebytes,digested) "
                   "values(?1,?2,?3,?4,?5,?6,?7,?8,?9,now())");
  sqlite::InTransaction(db_, [&] {
    for (Statement* s : {&update, &insert}) {
      s->Bind(1, row.side).Bind(2, row.folder).Bind(3, row.fileName).Bind(4, row.stamp);
      s->Bind(5, row.contentName).Bind(6, row.contentSha256).Bind(7, row.contentBytes);
      s->Bind(8, row.archiveSha256).Bind(9, row.archiveBytes);
      s->Run();
      if (sqlite3_changes(db_) != 0) break;
    }
  });
}

std::vector<BackupDigestRow> ArchiveCatalogue::ListDigests() const {
  std::vector<BackupDigestRow> rows;
  if (!sqlite::HasTable(db_, kArchiveCatalogueTable)) return rows;
  Statement s(db_,
              "select side,folder,filename,stamp,contentname,contentsha256,contentbytes,"
              "archivesha256,archivebytes,digested from bakarchive where digested is not null "
              "order by stamp desc,id desc");
  while (s.Step()) {
    BackupDigestRow row;
    row.side = s.Text(0);
    row.folder = s.Text(1);
    row.fileName = s.Text(2);
    row.stamp = s.Text(3);
    row.contentName = s.Text(4);
    row.contentSha256 = s.Text(5);
    row.contentBytes = s.Int64(6);
    row.archiveSha256 = s.Text(7);
    row.archiveBytes = s.Int64(8);
    row.recorded = s.Text(9);
    rows.push_back(std::move(row));
  }
  return rows;
}

void MigrateArchiveCatalogue(const SettingsDatabase& connection) {
  sqlite3* db = connection.Handle();
  // A look first, so that opening a database already migrated never waits for
  // the write lock.
  if (!sqlite::HasTable(db, kOwnArchiveTable) && !sqlite::HasTable(db, kDigestTable)) return;
  sqlite::InTransaction(db, [&] {
    // Another connection may have migrated meanwhile: look again under the lock.
    const bool own = sqlite::HasTable(db, kOwnArchiveTable);
    const bool digests = sqlite::HasTable(db, kDigestTable);
    if (!own && !digests) return;
    EnsureCatalogue(db);
    // A row the catalogue has already keeps its own record; the older table
    // only fills in what is missing. "where true" keeps SQLite from reading
    // the upsert's "on" as a join's.
    if (own) {
      Exec(db,
           "insert into bakarchive(side,folder,filename,stamp,recorded,archivesha256,archivebytes)"
           " select side,folder,filename,stamp,recorded,sha256,bytes from ownbakfile where true"
           " order by id on conflict(side,folder,filename) do update set"
           " recorded=coalesce(recorded,excluded.recorded),"
           "archivesha256=coalesce(archivesha256,excluded.archivesha256),"
           "archivebytes=coalesce(archivebytes,excluded.archivebytes)");
      Exec(db, "drop table ownbakfile");
    }
    // Of two digest records of one archive the later one holds.
    if (digests) {
      Exec(db, (std::string("insert into bakarchive(side,folder,filename,stamp,contentname,"
                            "contentsha256,contentbytes,archivesha256,archivebytes,digested)"
                            " select side,folder,filename,stamp,contentname,contentsha256,"
                            "contentbytes,archivesha256,archivebytes,recorded from bakdigest"
                            " where true order by id on conflict(side,folder,filename) do update"
                            " set ") +
                kTakeDigests + " where digested is null or excluded.digested>=digested")
                   .c_str());
      Exec(db, "drop table bakdigest");
    }
  });
}

}  // namespace veltora
