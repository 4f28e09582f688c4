#include "operations/backup_source.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "files/local_file_system.h"
#include "operations/messages.h"
#include "support/memory_object_store.h"
#include "support/temp_dir.h"

namespace veltora {
namespace {

using testing::MemoryBucket;
using testing::MemoryStoreFactory;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

std::vector<std::string> NamesOf(std::vector<SourceArchive> archives) {
  std::vector<std::string> names;
  for (const auto& a : archives) names.push_back(a.fileName);
  std::sort(names.begin(), names.end());
  return names;
}

TEST(FolderSourceTest, FindsListsAndFetchesTheArchivesOfALocalFolder) {
  TempDir dir;
  WriteFile(dir / "ACME20261210230000.7z", "archive bytes");
  std::filesystem::create_directory(dir.path() / "sub.7z");
  LocalFileSystem local;
  const FileSystemRouter router(local, nullptr);
  const std::string folder = dir.str() + "/";
  auto source = MakeFolderSource(ArchiveSide::kLocal, router, folder);

  EXPECT_EQ(source->Where(), folder);
  EXPECT_EQ(NamesOf(source->List()), std::vector<std::string>{"ACME20261210230000.7z"});
  EXPECT_FALSE(source->Find("ACME20261211230000.7z"));
  EXPECT_FALSE(source->Find("sub.7z"));
  const auto found = source->Find("ACME20261210230000.7z");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->location, folder + "ACME20261210230000.7z");
  EXPECT_EQ(found->bytes, 13u);
  EXPECT_EQ(source->InPlace(*found), found->location);

  const std::string copy = dir / "copy.7z";
  EXPECT_FALSE(source->Fetch(*found, copy, {}));
  EXPECT_EQ(ReadFile(copy), "archive bytes");
  // A copy never replaces what stands under the name.
  EXPECT_TRUE(source->Fetch(*found, copy, {}));
  SourceArchive gone = *found;
  gone.location = dir / "gone.7z";
  EXPECT_TRUE(source->Fetch(gone, dir / "gone-copy.7z", {}));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "gone-copy.7z"));
}

class BucketSourceTest : public ::testing::Test {
 protected:
  BucketSourceTest() {
    settings_.enabled = true;
    settings_.prefix = "office/";
  }
  StoredObject& Put(const std::string& key, bool latest, const std::string& modified,
                    bool deleteMarker = false) {
    bucket_.Put(key, {}, deleteMarker);
    StoredObject& v = bucket_.versions.back();
    v.isLatest = latest;
    v.lastModified = modified;
    v.size = 100;
    return v;
  }
  MemoryBucket bucket_;
  OffsiteSettings settings_;
};

TEST_F(BucketSourceTest, AnObjectHiddenByADeleteMarkerIsFetchedFromItsNewestData) {
  // Deleted while its lock kept the data: two data versions under a marker.
  Put("office/ACME20261210230000.7z", false, "2026-12-10T23:01:00.000Z");
  const std::string newest =
      Put("office/ACME20261210230000.7z", false, "2026-12-11T23:01:00.000Z").versionId;
  Put("office/ACME20261210230000.7z", true, "2026-12-12T09:00:00.000Z", true);
  Put("office/ACME20261211230000.7z", true, "2026-12-11T23:01:00.000Z");
  Put("office/MARKED20261211230000.7z", true, "2026-12-11T23:01:00.000Z", true);
  Put("office/deeper/ACME20261211230000.7z", true, "2026-12-11T23:01:00.000Z");

  std::string problem = "stale";
  auto source = OpenBucketSource(MemoryStoreFactory(bucket_), settings_, problem);
  ASSERT_TRUE(source) << problem;
  EXPECT_EQ(problem, "");
  EXPECT_EQ(source->Where(), bucket_.urlBase + "office/");

  const auto hidden = source->Find("ACME20261210230000.7z");
  ASSERT_TRUE(hidden);
  EXPECT_EQ(hidden->key, "office/ACME20261210230000.7z");
  EXPECT_EQ(hidden->version, newest);
  EXPECT_EQ(hidden->location, bucket_.urlBase + "office/ACME20261210230000.7z");
  const auto current = source->Find("ACME20261211230000.7z");
  ASSERT_TRUE(current);
  EXPECT_EQ(current->version, "");  // the current object
  EXPECT_FALSE(source->Find("MARKED20261211230000.7z"));
  EXPECT_FALSE(source->InPlace(*current));
  EXPECT_EQ(NamesOf(source->List()),
            (std::vector<std::string>{"ACME20261210230000.7z", "ACME20261211230000.7z"}));
}

TEST_F(BucketSourceTest, AFailedDownloadLeavesNoFileAndSaysWhy) {
  Put("office/ACME20261211230000.7z", true, "2026-12-11T23:01:00.000Z");
  std::string problem;
  auto source = OpenBucketSource(MemoryStoreFactory(bucket_), settings_, problem);
  ASSERT_TRUE(source);
  TempDir dir;
  const std::string target = dir / "ACME20261211230000.7z";
  WriteFile(target, "the part that came");
  bucket_.FailAt("Download", StoreFault::kTimeout);
  const auto failed = source->Fetch(*source->Find("ACME20261211230000.7z"), target, {});
  ASSERT_TRUE(failed);
  EXPECT_EQ(*failed, std::string(op_msg::kRestoreOffsiteFetchFailed) + "server says no");
  EXPECT_FALSE(std::filesystem::exists(target));
}

TEST_F(BucketSourceTest, ABucketThatCannotBeLookedAtIsAProblemNotASource) {
  std::string problem;
  settings_.enabled = false;
  EXPECT_FALSE(OpenBucketSource(MemoryStoreFactory(bucket_), settings_, problem));
  EXPECT_EQ(problem, "");
  EXPECT_TRUE(bucket_.calls.empty());

  settings_.enabled = true;
  EXPECT_FALSE(OpenBucketSource({}, settings_, problem));
  EXPECT_EQ(problem, "");

  // Only the listing failed: the line names the address.
  bucket_.FailAt("ListVersions", StoreFault::kRefused);
  EXPECT_FALSE(OpenBucketSource(MemoryStoreFactory(bucket_), settings_, problem));
  EXPECT_EQ(problem, std::string(op_msg::kRestoreOffsiteUnreachable) + bucket_.urlBase + "office/" +
                         op_msg::kRestoreReason + "server says no");
  bucket_.FailAt("Open", StoreFault::kUnreachable);
  EXPECT_FALSE(OpenBucketSource(MemoryStoreFactory(bucket_), settings_, problem));
  EXPECT_EQ(problem, std::string(op_msg::kRestoreOffsiteUnreachable) + "server says no");
}

}  // namespace
}  // namespace veltora
