// The chosen account sets: table accountlist, in the order they were written.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "settings/settings_database.h"

namespace veltora {

// One chosen account set. File editions: no number, the name and the
// database both the .AIS file name.
struct AccountListRow {
  std::string number;      // accountid
  std::string accountSet;  // accountname
  std::string database;    // dbname

  friend bool operator==(const AccountListRow&, const AccountListRow&) = default;
};

class AccountList {
 public:
  explicit AccountList(const SettingsDatabase& db) : db_(db.Handle()) {}

  // Start-up: has any account set been chosen?
  bool HasRows() const;
  // Whether a row holds this file name / account number. ASCII letters
  // compare without regard to case.
  bool ContainsName(std::string_view fileName) const;
  bool ContainsNumber(std::string_view number) const;
  std::vector<AccountListRow> Load() const;
  // Replaces the whole list with rows, in order, in one transaction: on
  // failure the old list stays.
  void Rewrite(const std::vector<AccountListRow>& rows);
  // The same inside a transaction the caller holds.
  void ReplaceInTransaction(const std::vector<AccountListRow>& rows);

 private:
  sqlite3* db_;
};

}  // namespace veltora
