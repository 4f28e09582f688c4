#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "cli/messages.h"
#include "files/folder_listing.h"
#include "operations/messages.h"
#include "operations/offsite_probe.h"
#include "settings/messages.h"
#include "settings/offsite_settings_table.h"
#include "settings/settings_database.h"
#include "support/memory_object_store.h"
#include "support/temp_dir.h"
#include "ui/messages.h"

namespace veltora {
namespace {

using testing::MemoryBucket;
using testing::TempDir;

struct Result {
  int code;
  std::string out;
  std::string err;
};

class OffsiteCommandTest : public ::testing::Test {
 protected:
  OffsiteCommandTest() { EXPECT_EQ(Cli({"init"}).code, kExitOk); }

  Result Cli(std::vector<std::string> args, std::optional<std::string> secretInput = {}) {
    std::ostringstream out, err;
    CliContext context;
    context.executableFolder = VELTORA_BIN_DIR;
    context.readSecret = [secretInput](bool) { return secretInput; };
    context.offsiteStores = testing::MemoryStoreFactory(bucket_);
    args.insert(args.begin(), {"--app-dir", app_});
    const int code = RunCli(args, context, out, err);
    return {code, out.str(), err.str()};
  }

  // Working settings of a locked bucket.
  void Configure() {
    ASSERT_EQ(Cli({"offsite", "set", "enabled=true", "endpoint=http://127.0.0.1:7480",
                   "bucket=office", "access_key=AK", "secret_key=-", "lock_days=1"},
                  "s3cr3t")
                  .code,
              kExitOk);
  }

  TempDir dir_;
  std::string app_ = dir_ / "app";
  MemoryBucket bucket_;
};

TEST_F(OffsiteCommandTest, SetThenShowRoundTripsAndShowMasksTheSecret) {
  const Result set =
      Cli({"offsite", "set", "enabled=true", "endpoint=https://s3.example.cn:9000",
           "region=cn-north-1", "bucket=office.backups", "prefix=pc1/", "access_key=AKID",
           "secret_key=-", "lock_days=30", "lock_mode=COMPLIANCE", "path_style=false", "keep=12"},
          "wJalr 'XUtn\"FEMI");
  ASSERT_EQ(set.code, kExitOk) << set.err;
  const std::string expected =
      "enabled=true\nendpoint=https://s3.example.cn:9000\nregion=cn-north-1\n"
      "bucket=office.backups\nprefix=pc1/\naccess_key=AKID\nsecret_key=%s\nlock_days=30\n"
      "lock_mode=COMPLIANCE\npath_style=false\nkeep=12\n" +
      std::string(cli_msg::kOffsiteEffectivePrefix) + "pc1/\n";
  const auto with = [&](const std::string& secret) {
    std::string text = expected;
    text.replace(text.find("%s"), 2, secret);
    return text;
  };
  EXPECT_EQ(Cli({"offsite", "show"}).out, with("******"));
  EXPECT_EQ(Cli({"offsite", "show", "--show-passwords"}).out, with("wJalr 'XUtn\"FEMI"));

  // A later set changes only what it names; an empty prefix means the machine's name.
  ASSERT_EQ(Cli({"offsite", "set", "prefix=", "keep=-1"}).code, kExitOk);
  const OffsiteSettings stored = OffsiteSettingsTable(SettingsDatabase(app_)).Load();
  EXPECT_EQ(stored.secretKey, "wJalr 'XUtn\"FEMI");
  EXPECT_EQ(stored.keep, -1);
  EXPECT_NE(
      Cli({"offsite", "show"}).out.find(cli_msg::kOffsiteEffectivePrefix + MachineName() + "/\n"),
      std::string::npos);
}

TEST_F(OffsiteCommandTest, BadValuesAreRefusedAndNothingIsStored) {
  ASSERT_NO_FATAL_FAILURE(Configure());
  const OffsiteSettings before = OffsiteSettingsTable(SettingsDatabase(app_)).Load();
  struct Case {
    std::vector<std::string> args;
    std::string says;
  };
  const std::vector<Case> cases = {
      {{"offsite", "set", "endpoint=http://h/path"}, settings_messages::kOffsiteEndpointForm},
      {{"offsite", "set", "bucket=Office"}, settings_messages::kOffsiteBucketForm},
      {{"offsite", "set", "lock_days=36501"}, settings_messages::kOffsiteLockDaysRange},
      {{"offsite", "set", "lock_days=ten"}, "a whole number for lock_days"},
      {{"offsite", "set", "keep=-2"}, settings_messages::kOffsiteKeepRange},
      {{"offsite", "set", "lock_mode=governance"}, settings_messages::kOffsiteLockModeValue},
      {{"offsite", "set", "prefix=/pc1"}, settings_messages::kOffsitePrefixLeadingSlash},
      {{"offsite", "set", "prefix=" + std::string(800, 'p') + "/"},
       settings_messages::kOffsitePrefixTooLong},
      {{"offsite", "set", "secret_key="}, settings_messages::kOffsiteSecretKeyMissing},
      {{"offsite", "set", "enabled=yes"}, "true or false for enabled"},
      // One bad value among good ones stores none of them.
      {{"offsite", "set", "region=eu-west-1", "bucket=a"}, settings_messages::kOffsiteBucketForm},
      {{"offsite", "set", "colour=blue"}, "not a KEY=VALUE of the off-site settings: colour"},
      {{"offsite", "set", "keep=1", "keep=2"}, "given twice: keep"},
      {{"offsite", "set"}, "set takes at least one KEY=VALUE"},
      {{"offsite", "set", "secret_key=-"}, "no password read from standard input"},
      {{"offsite", "show", "--all"}, "show takes only --show-passwords"},
      {{"offsite", "test", "now"}, "test takes no arguments"},
      {{"offsite"}, "offsite takes show, set or test"},
  };
  for (const Case& c : cases) {
    const Result r = Cli(c.args);
    EXPECT_EQ(r.code, kExitUsage) << c.says;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  }
  EXPECT_EQ(OffsiteSettingsTable(SettingsDatabase(app_)).Load(), before);
}

TEST_F(OffsiteCommandTest, TestWritesAndRemovesAProbeUnderThePrefix) {
  ASSERT_NO_FATAL_FAILURE(Configure());
  const Result r = Cli({"offsite", "test"});
  EXPECT_EQ(r.code, kExitOk) << r.err;
  EXPECT_EQ(bucket_.openedWith->secretKey, "s3cr3t");
  const std::string key = MachineName() + "/" + kOffsiteProbeName;
  const std::string parts = MachineName() + "/" + kOffsitePartsProbeName;
  EXPECT_EQ(bucket_.calls,
            (std::vector<std::string>{
                "Open", "CheckBucket lock", "PutSmall " + key + " 1 GOVERNANCE",
                "DeleteVersion " + key + " v1", "PutSmall " + parts + " 1 GOVERNANCE",
                "DeleteVersion " + parts + " v2"}));
  for (const char* line :
       {op_msg::kOffsiteSingleLocked, op_msg::kOffsitePartsLocked, op_msg::kOffsiteTestPassed})
    EXPECT_NE(r.out.find(line), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("s3cr3t"), std::string::npos);

  // Without a lock the bucket need not have one, and the probe carries none.
  ASSERT_EQ(Cli({"offsite", "set", "lock_days=0"}).code, kExitOk);
  bucket_.calls.clear();
  EXPECT_EQ(Cli({"offsite", "test"}).code, kExitOk);
  EXPECT_EQ(bucket_.CallsNamed("CheckBucket"), std::vector<std::string>{"CheckBucket any"});
  EXPECT_EQ(bucket_.CallsNamed("PutSmall"),
            (std::vector<std::string>{"PutSmall " + key + " 0 GOVERNANCE",
                                      "PutSmall " + parts + " 0 GOVERNANCE"}));

  // A probe the lock keeps is the lock at work, not a failure.
  bucket_.FailAt("DeleteVersion", StoreFault::kRefused);
  const Result kept = Cli({"offsite", "test"});
  EXPECT_EQ(kept.code, kExitOk);
  EXPECT_NE(kept.out.find(op_msg::kOffsiteProbeKeptLocked), std::string::npos);
}

TEST_F(OffsiteCommandTest, TestSaysEachFaultInPlainWords) {
  ASSERT_NO_FATAL_FAILURE(Configure());
  struct Case {
    std::string step;
    StoreFault fault;
    std::string says;
  };
  const std::vector<Case> cases = {
      {"Open", StoreFault::kUnreachable,
       std::string(op_msg::kOffsiteUnreachable) + "http://127.0.0.1:7480"},
      {"CheckBucket", StoreFault::kTimeout, op_msg::kOffsiteTimeout},
      {"CheckBucket", StoreFault::kTls, op_msg::kOffsiteTls},
      {"CheckBucket", StoreFault::kClockSkew, op_msg::kOffsiteClockSkew},
      {"CheckBucket", StoreFault::kCredentials, op_msg::kOffsiteCredentials},
      {"CheckBucket", StoreFault::kNoBucket, std::string(op_msg::kOffsiteNoBucket) + "office"},
      {"CheckBucket", StoreFault::kNoLock,
       std::string(op_msg::kOffsiteNoLockHead) + "office" + op_msg::kOffsiteNoLockTail},
      {"PutSmall", StoreFault::kQuota, op_msg::kOffsiteQuota},
      {"PutSmall", StoreFault::kRefused, op_msg::kOffsiteRefused},
      {"PutSmall", StoreFault::kCorrupt, op_msg::kOffsiteCorrupt},
      {"DeleteVersion", StoreFault::kOther, op_msg::kOffsiteOther},
      // A server that keeps the multipart probe unlocked.
      {"PutSmall " + MachineName() + "/" + kOffsitePartsProbeName, StoreFault::kNotLocked,
       op_msg::kOffsiteNotLocked},
  };
  for (const Case& c : cases) {
    bucket_.FailAt(c.step, c.fault);
    const Result r = Cli({"offsite", "test"});
    EXPECT_EQ(r.code, kExitFault) << c.says;
    EXPECT_NE(r.err.find(op_msg::kOffsiteTestFailed + c.says), std::string::npos) << r.err;
  }

  // Settings that cannot work are not sent anywhere.
  bucket_ = MemoryBucket();
  ASSERT_EQ(Cli({"offsite", "set", "enabled=false", "bucket="}).code, kExitOk);
  const Result r = Cli({"offsite", "test"});
  EXPECT_EQ(r.code, kExitFault);
  EXPECT_NE(r.err.find(settings_messages::kOffsiteBucketMissing), std::string::npos) << r.err;
  EXPECT_FALSE(bucket_.openedWith.has_value());
}

// The secret as "-" comes through standard input of the real program, so it
// never stands on a command line.
TEST_F(OffsiteCommandTest, SecretKeyDashIsReadFromStandardInput) {
  const auto set = [&](const std::string& input) {
    const std::string command =
        "printf %s " + testing::ShellQuoted(input) + " | " +
        testing::ShellQuoted(std::string(VELTORA_BIN_DIR) + "/veltora-cli") + " --app-dir " +
        testing::ShellQuoted(app_) + " offsite set secret_key=- >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  EXPECT_EQ(set("a/b+c\"d e\r\n"), kExitOk);
  EXPECT_EQ(OffsiteSettingsTable(SettingsDatabase(app_)).Load().secretKey, "a/b+c\"d e");
  EXPECT_EQ(set(""), kExitUsage);
  EXPECT_EQ(OffsiteSettingsTable(SettingsDatabase(app_)).Load().secretKey, "a/b+c\"d e");
}

}  // namespace
}  // namespace veltora
