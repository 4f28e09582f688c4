// The off-site side's settings: table offsite, one row kept at id 1. The
// program's own table, created by the first save, so a database made before
// it reads as the defaults (the side off).
#pragma once

#include "offsite/offsite_settings.h"
#include "settings/settings_database.h"

namespace veltora {

inline constexpr char kOffsiteTable[] = "offsite";

class OffsiteSettingsTable {
 public:
  explicit OffsiteSettingsTable(const SettingsDatabase& db) : db_(db.Handle()) {}

  // The defaults of OffsiteSettings while the table or its row is missing
  // (reading never creates the table). A stored number beyond int reads as
  // the nearest int; the values are as stored, so check them with
  // OffsiteSettingsProblem before use.
  OffsiteSettings Load() const;
  // Writes every field, the secret key included, creating the table when
  // missing.
  void Save(const OffsiteSettings& settings);

 private:
  sqlite3* db_;
};

}  // namespace veltora
