// The test restores: table bakverify, one row per account set and side each
// time the backups were tested. The program's own table, created by the first
// record; reading never creates it.
#pragma once

#include <string>
#include <vector>

#include "settings/settings_database.h"

namespace veltora {

inline constexpr char kVerificationTable[] = "bakverify";

// One test restore of an account set's newest backup on one side.
struct VerificationRow {
  std::string verified;    // "yyyy-mm-dd hh:mm:ss", local time; the same for every row of one test
  std::string accountSet;  // as the account list names it
  std::string side;        // a side key (side_keys.h)
  std::string stamp;       // the tested backup's; empty when the set had none to test
  bool passed = false;
  std::string reason;  // why it failed; empty when it passed

  friend bool operator==(const VerificationRow&, const VerificationRow&) = default;
};

class VerificationTable {
 public:
  explicit VerificationTable(const SettingsDatabase& db) : db_(db.Handle()) {}

  // The rows of one test restore, written together. Keeps the newest 2001
  // ids, as the trim of the backup table does.
  void Record(const std::vector<VerificationRow>& rows);
  // Every recorded row, newest first; none while the table does not exist.
  std::vector<VerificationRow> List() const;

 private:
  sqlite3* db_;
};

}  // namespace veltora
