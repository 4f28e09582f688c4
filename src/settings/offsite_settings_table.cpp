#include "settings/offsite_settings_table.h"

#include "settings/sqlite_support.h"

namespace veltora {

using sqlite::Statement;

OffsiteSettings OffsiteSettingsTable::Load() const {
  OffsiteSettings settings;
  if (!sqlite::HasTable(db_, kOffsiteTable)) return settings;
  Statement s(db_,
              "select enabled,endpoint,region,bucket,prefix,accesskey,secretkey,lockdays,"
              "lockmode,pathstyle,keep from offsite where id=1");
  if (!s.Step()) return settings;
  settings.enabled = s.Bool(0);
  settings.endpoint = s.Text(1);
  settings.region = s.Text(2);
  settings.bucket = s.Text(3);
  settings.prefix = s.Text(4);
  settings.accessKey = s.Text(5);
  settings.secretKey = s.Text(6);
  settings.lockDays = s.SaturatedInt(7);
  settings.lockMode = s.Text(8);
  settings.pathStyle = s.Bool(9);
  settings.keep = s.SaturatedInt(10);
  return settings;
}

void OffsiteSettingsTable::Save(const OffsiteSettings& settings) {
  // One row, kept at id 1, so a save replaces it rather than adding another.
  sqlite::Exec(db_,
               "create table if not exists offsite(id integer primary key check(id=1),"
               "enabled integer not null,endpoint text not null,region text not null,"
               "bucket text not null,prefix text not null,accesskey text not null,"
               "secretkey text not null,lockdays integer not null,lockmode text not null,"
               "pathstyle integer not null,keep integer not null)");
  Statement s(db_,
              "insert or replace into offsite(id,enabled,endpoint,region,bucket,prefix,"
              "accesskey,secretkey,lockdays,lockmode,pathstyle,keep) "
              "values(1,?,?,?,?,?,?,?,?,?,?,?)");
  s.Bind(1, settings.enabled).Bind(2, settings.endpoint).Bind(3, settings.region);
  s.Bind(4, settings.bucket).Bind(5, settings.prefix).Bind(6, settings.accessKey);
  s.Bind(7, settings.secretKey).Bind(8, settings.lockDays).Bind(9, settings.lockMode);
  s.Bind(10, settings.pathStyle).Bind(11, settings.keep);
  s.Run();
}

}  // namespace veltora
