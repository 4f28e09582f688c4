#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "settings/messages.h"
#include "settings/offsite_settings_check.h"
#include "settings/offsite_settings_table.h"
#include "settings/raw_db.h"
#include "settings/settings_database.h"
#include "support/temp_dir.h"

namespace veltora {
namespace {

using ::veltora::testing::RawDb;
using ::veltora::testing::TempDir;
namespace msg = settings_messages;

constexpr char kSchema[] = VELTORA_SETTINGS_SCHEMA;

OffsiteSettings Filled() {
  OffsiteSettings s;
  s.enabled = true;
  s.endpoint = "https://s3.example.cn:9000";
  s.region = "cn-north-1";
  s.bucket = "office.backups-2";
  s.prefix = "账套机/";
  s.accessKey = "AKIDEXAMPLE";
  s.secretKey = "wJalr'XUtn\"FEMI/K7MDENG";
  s.lockDays = 30;
  s.lockMode = kLockCompliance;
  s.pathStyle = false;
  s.keep = 12;
  return s;
}

class OffsiteSettingsTest : public ::testing::Test {
 protected:
  OffsiteSettingsTest() { CreateSettingsDatabase(kSchema, DbPath()); }
  std::string DbPath() const { return dir_ / "Setlog.dll"; }
  bool HasTable() {
    return RawDb(DbPath()).Int("select count(*) from sqlite_master where name='offsite'") == 1;
  }
  TempDir dir_;
};

// A database made before the table reads as the defaults, leaves the file
// as it was, and takes the first save.
TEST_F(OffsiteSettingsTest, DatabaseWithoutTheTableReadsDefaultsUntilTheFirstSave) {
  SettingsDatabase db(dir_.str());
  EXPECT_EQ(OffsiteSettingsTable(db).Load(), OffsiteSettings());
  EXPECT_FALSE(HasTable());

  OffsiteSettingsTable(db).Save(Filled());
  EXPECT_TRUE(HasTable());
  EXPECT_EQ(OffsiteSettingsTable(SettingsDatabase(dir_.str())).Load(), Filled());

  // Saved again: still one row, the new values.
  OffsiteSettings off = Filled();
  off.enabled = false;
  off.lockDays = 0;
  off.lockMode = kLockGovernance;
  off.pathStyle = true;
  off.keep = -1;
  off.prefix.clear();
  OffsiteSettingsTable(db).Save(off);
  EXPECT_EQ(OffsiteSettingsTable(db).Load(), off);
  EXPECT_EQ(RawDb(DbPath()).Int("select count(*) from offsite"), 1);
}

TEST_F(OffsiteSettingsTest, TableWithoutItsRowReadsDefaultsAndTheOtherTablesStayAlone) {
  const std::string schemaQuery =
      "select group_concat(sql,';') from (select sql from sqlite_master "
      "where name<>'offsite' order by name)";
  const std::string before = RawDb(DbPath()).Text(schemaQuery);
  SettingsDatabase db(dir_.str());
  OffsiteSettingsTable(db).Save(Filled());
  RawDb(DbPath()).Exec("delete from offsite");
  EXPECT_EQ(OffsiteSettingsTable(db).Load(), OffsiteSettings());
  // Nothing the older program reads has changed.
  EXPECT_EQ(RawDb(DbPath()).Text(schemaQuery), before);
}

TEST(OffsiteSettingsCheck, FilledAndDefaultSettingsPass) {
  EXPECT_EQ(OffsiteSettingsProblem(Filled()), "");
  EXPECT_EQ(OffsiteSettingsProblem(OffsiteSettings()), "");
  OffsiteSettings s = Filled();
  for (const char* endpoint : {"http://127.0.0.1:7480", "HTTPS://minio.nas.local",
                               "http://[::1]:80", "https://oss-cn-hangzhou.aliyuncs.com"}) {
    s.endpoint = endpoint;
    EXPECT_EQ(OffsiteSettingsProblem(s), "") << endpoint;
  }
  // The longest prefix whose longest key still fits in 1024 bytes.
  s.prefix = std::string(kMaxObjectKeyBytes - kLongestKeyAfterPrefix - 1, 'p') + "/";
  EXPECT_EQ(OffsiteSettingsProblem(s), "");
}

TEST(OffsiteSettingsCheck, EachBadValueIsRefusedWithItsReason) {
  struct Case {
    const char* what;
    void (*change)(OffsiteSettings&);
    const char* reason;
  };
  const std::vector<Case> cases = {
      {"no endpoint while on", [](OffsiteSettings& s) { s.endpoint = ""; },
       msg::kOffsiteEndpointMissing},
      // 754 bytes: with the catalogue folder and a 255-byte manifest name,
      // the longest key would be 1025 bytes.
      {"prefix one byte too long",
       [](OffsiteSettings& s) { s.prefix = std::string(1024 - kLongestKeyAfterPrefix, 'p') + "/"; },
       msg::kOffsitePrefixTooLong},
      {"no scheme", [](OffsiteSettings& s) { s.endpoint = "s3.example.cn"; },
       msg::kOffsiteEndpointForm},
      {"ftp", [](OffsiteSettings& s) { s.endpoint = "ftp://s3.example.cn"; },
       msg::kOffsiteEndpointForm},
      {"path", [](OffsiteSettings& s) { s.endpoint = "https://s3.example.cn/bucket"; },
       msg::kOffsiteEndpointForm},
      {"trailing slash", [](OffsiteSettings& s) { s.endpoint = "https://s3.example.cn/"; },
       msg::kOffsiteEndpointForm},
      {"credentials", [](OffsiteSettings& s) { s.endpoint = "https://a:b@s3.example.cn"; },
       msg::kOffsiteEndpointForm},
      {"port 0", [](OffsiteSettings& s) { s.endpoint = "http://h:0"; }, msg::kOffsiteEndpointForm},
      {"port too big", [](OffsiteSettings& s) { s.endpoint = "http://h:65536"; },
       msg::kOffsiteEndpointForm},
      {"empty port", [](OffsiteSettings& s) { s.endpoint = "http://h:"; },
       msg::kOffsiteEndpointForm},
      {"no host", [](OffsiteSettings& s) { s.endpoint = "https://:443"; },
       msg::kOffsiteEndpointForm},
      {"bad endpoint while off",
       [](OffsiteSettings& s) {
         s.enabled = false;
         s.endpoint = "s3.example.cn";
       },
       msg::kOffsiteEndpointForm},
      {"empty region", [](OffsiteSettings& s) { s.region = ""; }, msg::kOffsiteRegionForm},
      {"region with slash", [](OffsiteSettings& s) { s.region = "us/east"; },
       msg::kOffsiteRegionForm},
      {"no bucket while on", [](OffsiteSettings& s) { s.bucket = ""; }, msg::kOffsiteBucketMissing},
      {"short bucket", [](OffsiteSettings& s) { s.bucket = "ab"; }, msg::kOffsiteBucketForm},
      {"long bucket", [](OffsiteSettings& s) { s.bucket = std::string(64, 'a'); },
       msg::kOffsiteBucketForm},
      {"upper case", [](OffsiteSettings& s) { s.bucket = "Backups"; }, msg::kOffsiteBucketForm},
      {"underscore", [](OffsiteSettings& s) { s.bucket = "my_backups"; }, msg::kOffsiteBucketForm},
      {"ends in hyphen", [](OffsiteSettings& s) { s.bucket = "backups-"; },
       msg::kOffsiteBucketForm},
      {"two dots", [](OffsiteSettings& s) { s.bucket = "a..b"; }, msg::kOffsiteBucketForm},
      {"IP address", [](OffsiteSettings& s) { s.bucket = "192.168.1.10"; },
       msg::kOffsiteBucketForm},
      {"reserved prefix", [](OffsiteSettings& s) { s.bucket = "xn--backups"; },
       msg::kOffsiteBucketForm},
      {"leading slash", [](OffsiteSettings& s) { s.prefix = "/pc1/"; },
       msg::kOffsitePrefixLeadingSlash},
      {"dot-dot", [](OffsiteSettings& s) { s.prefix = "pc1/../pc2/"; }, msg::kOffsitePrefixDotDot},
      {"only dot-dot", [](OffsiteSettings& s) { s.prefix = ".."; }, msg::kOffsitePrefixDotDot},
      {"line break", [](OffsiteSettings& s) { s.prefix = "pc1\n/"; }, msg::kOffsitePrefixControl},
      {"no access key", [](OffsiteSettings& s) { s.accessKey = ""; },
       msg::kOffsiteAccessKeyMissing},
      {"no secret key", [](OffsiteSettings& s) { s.secretKey = ""; },
       msg::kOffsiteSecretKeyMissing},
      {"header break in key", [](OffsiteSettings& s) { s.accessKey = "AKID\r\nX-Evil: 1"; },
       msg::kOffsiteKeyControl},
      {"negative lock", [](OffsiteSettings& s) { s.lockDays = -1; }, msg::kOffsiteLockDaysRange},
      {"lock too long", [](OffsiteSettings& s) { s.lockDays = 36501; }, msg::kOffsiteLockDaysRange},
      {"lower-case mode", [](OffsiteSettings& s) { s.lockMode = "governance"; },
       msg::kOffsiteLockModeValue},
      {"keep below -1", [](OffsiteSettings& s) { s.keep = -2; }, msg::kOffsiteKeepRange},
  };
  for (const Case& c : cases) {
    OffsiteSettings s = Filled();
    c.change(s);
    EXPECT_EQ(OffsiteSettingsProblem(s), c.reason) << c.what;
  }
  // Off, the side may be left half filled in.
  OffsiteSettings off = Filled();
  off.enabled = false;
  off.endpoint = off.bucket = off.accessKey = off.secretKey = "";
  EXPECT_EQ(OffsiteSettingsProblem(off), "");
  // The edges of the ranges are in.
  off.lockDays = kMaxOffsiteLockDays;
  off.keep = -1;
  off.bucket = "a.b";
  EXPECT_EQ(OffsiteSettingsProblem(off), "");
}

TEST(OffsiteSettingsCheck, EffectivePrefixIsTheMachineNameUnlessOneIsStored) {
  OffsiteSettings s;
  EXPECT_EQ(EffectivePrefix(s, "KJ-PC01"), "KJ-PC01/");
  EXPECT_EQ(EffectivePrefix(s, ""), "");
  s.prefix = "office/pc1-";
  EXPECT_EQ(EffectivePrefix(s, "KJ-PC01"), "office/pc1-");
}

}  // namespace
}  // namespace veltora
