#include "settings/verification_table.h"

#include "settings/sqlite_support.h"

namespace veltora {

using sqlite::Exec;
using sqlite::Statement;

void VerificationTable::Record(const std::vector<VerificationRow>& rows) {
  Exec(db_,
       "create table if not exists bakverify(id integer primary key autoincrement,"
       "verified text not null,accountname text not null,side text not null,"
       "stamp text not null,passed integer not null,reason text not null)");
  sqlite::InTransaction(db_, [&] {
    Statement s(db_,
                "insert into bakverify(verified,accountname,side,stamp,passed,reason) "
                "values(?,?,?,?,?,?)");
    for (const VerificationRow& row : rows) {
      s.Bind(1, row.verified).Bind(2, row.accountSet).Bind(3, row.side).Bind(4, row.stamp);
      s.Bind(5, row.passed).Bind(6, row.reason);
      s.Run();
      s.Reset();
    }
    // A test a week makes few rows, but a failing one is tried after every
    // scheduled run and `verify` may be run from a script: the table is kept
    // bounded.
    Exec(db_, "delete from bakverify where id<(select max(id) from bakverify)-2000");
  });
}

std::vector<VerificationRow> VerificationTable::List() const {
  std::vector<VerificationRow> rows;
  if (!sqlite::HasTable(db_, kVerificationTable)) return rows;
  Statement s(db_,
              "select verified,accountname,side,stamp,passed,reason from bakverify "
              "order by id desc");
  while (s.Step()) {
    VerificationRow row;
    row.verified = s.Text(0);
    row.accountSet = s.Text(1);
    row.side = s.Text(2);
    row.stamp = s.Text(3);
    row.passed = s.Bool(4);
    row.reason = s.Text(5);
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace veltora
