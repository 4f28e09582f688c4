#include "settings/account_list.h"

#include "settings/sqlite_support.h"

namespace veltora {

using sqlite::Statement;

bool AccountList::HasRows() const {
  return Statement(db_, "select 1 from accountlist limit 1").Step();
}

bool AccountList::ContainsName(std::string_view fileName) const {
  Statement s(db_, "select 1 from accountlist where accountname=? limit 1");
  s.Bind(1, fileName);
  return s.Step();
}

bool AccountList::ContainsNumber(std::string_view number) const {
  Statement s(db_, "select 1 from accountlist where accountid=? limit 1");
  s.Bind(1, number);
  return s.Step();
}

std::vector<AccountListRow> AccountList::Load() const {
  Statement s(db_, "select accountid, accountname, dbname from accountlist order by rowid");
  std::vector<AccountListRow> rows;
  while (s.Step()) rows.push_back({s.Text(0), s.Text(1), s.Text(2)});
  return rows;
}

void AccountList::Rewrite(const std::vector<AccountListRow>& rows) {
  sqlite::InTransaction(db_, [&] { ReplaceInTransaction(rows); });
}

void AccountList::ReplaceInTransaction(const std::vector<AccountListRow>& rows) {
  Statement(db_, "delete from accountlist").Run();
  Statement insert(db_, "insert into accountlist(accountid,accountname,dbname) values(?,?,?)");
  for (const AccountListRow& row : rows) {
    insert.Bind(1, row.number).Bind(2, row.accountSet).Bind(3, row.database);
    insert.Run();
    insert.Reset();
  }
}

}  // namespace veltora
