// A manifest reads back as authentic only under the archive password it was
// written with and only as written: a changed member, another password, a
// planted manifest and anything that is not a manifest of this program are
// refused with their reason; without a password it says it is unauthenticated.
#include "engine/backup_manifest.h"

#include <gtest/gtest.h>

#include <string>

#include "base/text.h"

namespace veltora {
namespace {

using Status = ManifestReading::Status;

constexpr char kPassword[] = "s3cretPw";
// Few rounds keep the table quick; the default's own run is below.
constexpr unsigned kRounds = 1000;

BackupManifest Sample() {
  BackupManifest m;
  m.accountSet = "总账 \"A\"\t1.AIS";
  m.edition = 2;
  m.stamp = "20261213013000";
  m.made = "2026-12-13T01:30:05.000Z";
  m.machine = "PC-1";
  m.applicationFolder = ApplicationFolderIdentity("/opt/veltora");
  m.version = "2.1.0";
  m.backupName = "总账 \"A\"\t120261213013000.bak";
  m.backupBytes = 123456789012ULL;
  m.backupSha256 = std::string(64, 'a');
  m.archiveName = "总账 \"A\"\t120261213013000.7z";
  m.archiveBytes = 4567;
  m.archiveSha256 = std::string(64, 'b');
  m.encrypted = true;
  return m;
}

void ExpectSame(const BackupManifest& a, const BackupManifest& b) {
  EXPECT_EQ(a.accountSet, b.accountSet);
  EXPECT_EQ(a.edition, b.edition);
  EXPECT_EQ(a.stamp, b.stamp);
  EXPECT_EQ(a.made, b.made);
  EXPECT_EQ(a.machine, b.machine);
  EXPECT_EQ(a.applicationFolder, b.applicationFolder);
  EXPECT_EQ(a.version, b.version);
  EXPECT_EQ(a.backupName, b.backupName);
  EXPECT_EQ(a.backupBytes, b.backupBytes);
  EXPECT_EQ(a.backupSha256, b.backupSha256);
  EXPECT_EQ(a.archiveName, b.archiveName);
  EXPECT_EQ(a.archiveBytes, b.archiveBytes);
  EXPECT_EQ(a.archiveSha256, b.archiveSha256);
  EXPECT_EQ(a.encrypted, b.encrypted);
}

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

TEST(BackupManifestTest, ReadsBackAsWrittenUnderItsPasswordAndHoldsNoSecret) {
  const std::string text = ManifestWriter(kPassword, "salt-1").Write(Sample());
  const ManifestReading read = ManifestReader(kPassword).Read(text);
  ASSERT_EQ(read.status, Status::kAuthentic) << read.reason << "\n" << text;
  ExpectSame(*read.manifest, Sample());
  EXPECT_EQ(text.find(kPassword), std::string::npos) << text;
  EXPECT_NE(text.find("\"authentication\": \"pbkdf2-hmac-sha256\""), std::string::npos) << text;
  EXPECT_NE(text.find("\"kdfIterations\": 250000"), std::string::npos) << text;

  // The HMAC covers the members, not the file's spacing or their order.
  const std::string respaced =
      Replaced(Replaced(text, "{\n  \"format\"", "{\"format\""), "\"edition\": 2", "\"edition\":2");
  EXPECT_EQ(ManifestReader(kPassword).Read(respaced).status, Status::kAuthentic);
}

// A name from an older system that is no UTF-8 leaves the manifest valid
// UTF-8; the byte reads back as the text \xFF, still authentic.
TEST(BackupManifestTest, ANameThatIsNoUtf8KeepsTheManifestValid) {
  BackupManifest m = Sample();
  m.accountSet = "A\xff.AIS";
  const std::string text = ManifestWriter(kPassword, "salt-1", kRounds).Write(m);
  EXPECT_TRUE(IsValidUtf8(text)) << text;
  const ManifestReading read = ManifestReader(kPassword).Read(text);
  ASSERT_EQ(read.status, Status::kAuthentic) << read.reason;
  EXPECT_EQ(read.manifest->accountSet, "A\\xFF.AIS");
}

TEST(BackupManifestTest, RefusesWhatWasChangedPlantedOrIsNoManifest) {
  const std::string good = ManifestWriter(kPassword, "salt-1", kRounds).Write(Sample());
  const std::string otherPassword = ManifestWriter("another", "salt-1", kRounds).Write(Sample());
  const std::string hexB(64, 'b');
  const struct {
    const char* name;
    std::string text;
    std::string password;
    Status status;
  } cases[] = {
      {"as written", good, kPassword, Status::kAuthentic},
      {"archive digest changed", Replaced(good, hexB, std::string(64, 'c')), kPassword,
       Status::kAltered},
      {"size changed", Replaced(good, "4567", "4568"), kPassword, Status::kAltered},
      {"stamp changed", Replaced(good, "20261213013000\"", "20261214013000\""), kPassword,
       Status::kAltered},
      {"salt changed", Replaced(good, "\"salt-1\"", "\"salt-2\""), kPassword, Status::kAltered},
      {"rounds changed", Replaced(good, "\"kdfIterations\": 1000", "\"kdfIterations\": 1001"),
       kPassword, Status::kAltered},
      {"read with another password", good, "wrong", Status::kAltered},
      {"written with another password", otherPassword, kPassword, Status::kAltered},
      {"no password to check it", good, "", Status::kNeedsPassword},
      {"planted without a key for an encrypted archive",
       ManifestWriter("", "salt-1").Write(Sample()), kPassword, Status::kMalformed},
      {"not JSON", "archive ok", kPassword, Status::kMalformed},
      {"cut short", good.substr(0, good.size() / 2), kPassword, Status::kMalformed},
      {"trailing text", good + "x", kPassword, Status::kMalformed},
      {"a member twice", Replaced(good, "{\n", "{\n  \"stamp\": \"20261213013000\",\n"), kPassword,
       Status::kMalformed},
      {"a member more", Replaced(good, "{\n", "{\n  \"note\": \"hi\",\n"), kPassword,
       Status::kMalformed},
      {"a member missing", Replaced(good, "  \"machine\": \"PC-1\",\n", ""), kPassword,
       Status::kMalformed},
      {"a number as text", Replaced(good, "4567", "\"4567\""), kPassword, Status::kMalformed},
      {"a digest not hex", Replaced(good, hexB, std::string(64, 'B')), kPassword,
       Status::kMalformed},
      {"rounds beyond bound",
       Replaced(good, "\"kdfIterations\": 1000", "\"kdfIterations\": 99999999999"), kPassword,
       Status::kMalformed},
      {"another format", Replaced(good, "manifest/1", "manifest/9"), kPassword, Status::kMalformed},
      {"empty", "", kPassword, Status::kMalformed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ManifestReader reader(c.password);
    const ManifestReading read = reader.Read(c.text);
    EXPECT_EQ(read.status, c.status) << c.text;
    EXPECT_EQ(read.manifest.has_value(), c.status == Status::kAuthentic);
    EXPECT_EQ(read.reason.empty(), c.status == Status::kAuthentic) << read.reason;
  }
}

TEST(BackupManifestTest, WithoutAPasswordTheManifestSaysItIsUnauthenticated) {
  BackupManifest plain = Sample();
  plain.encrypted = false;
  const std::string text = ManifestWriter("", "salt-1").Write(plain);
  EXPECT_NE(text.find("\"authentication\": \"none\""), std::string::npos) << text;
  EXPECT_EQ(text.find("\"mac\""), std::string::npos) << text;
  for (const std::string password : {"", kPassword}) {
    SCOPED_TRACE(password);
    const ManifestReading read = ManifestReader(password).Read(text);
    EXPECT_EQ(read.status, Status::kUnauthenticated);
    ASSERT_TRUE(read.manifest);
    ExpectSame(*read.manifest, plain);
    EXPECT_EQ(read.reason, "备份清单没有校验码（备份时没有设置压缩密码），无法确认它出自本程序");
  }
}

TEST(BackupManifestTest, AManifestNameFitsAFileNameWhateverTheArchivesLength) {
  EXPECT_EQ(ManifestNameOf("ACME20261213013000.7z"), "ACME20261213013000.7z.json");
  // 84 three-byte characters: too long a name for a manifest beside it.
  std::string longBase;
  for (int i = 0; i < 84; ++i) longBase += "账";
  const std::string archive = longBase + "20261213013000.7z";
  const std::string name = ManifestNameOf(archive);
  EXPECT_LE(name.size(), 255u);
  EXPECT_TRUE(name.ends_with(".json"));
  EXPECT_EQ(name.compare(0, 3, "账"), 0);
  EXPECT_EQ(name.find('~') % 3, 0u) << "cut at a character's start: " << name;
  EXPECT_NE(ManifestNameOf(longBase + "20261214013000.7z"), name) << "another stamp, another name";
}

TEST(BackupManifestTest, TheApplicationFolderIdentityIsStableAndTellsFoldersApart) {
  EXPECT_EQ(ApplicationFolderIdentity("C:\\Veltora"), ApplicationFolderIdentity("C:\\Veltora"));
  EXPECT_NE(ApplicationFolderIdentity("C:\\Veltora"), ApplicationFolderIdentity("D:\\Veltora"));
  EXPECT_EQ(ApplicationFolderIdentity("/opt/veltora").size(), 32u);
}

}  // namespace
}  // namespace veltora
