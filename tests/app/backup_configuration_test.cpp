// The off-site settings as a run uses them.
#include "app/backup_configuration.h"

#include <gtest/gtest.h>

namespace veltora {
namespace {

TEST(OffsiteForRun, AnUnsetPrefixIsTheMachinesNameAndAnUnsetKeepTheLocalOne) {
  struct Case {
    std::string prefix;
    int keep;
    int localKeep;
    std::string wantPrefix;
    int wantKeep;
  };
  const Case cases[] = {
      {"", -1, 7, "PC-01/", 7},
      {"", -1, 0, "PC-01/", 0},  // the local side keeps all: so does the bucket
      {"office/ledgers/", 3, 7, "office/ledgers/", 3},
      {"x", 0, 7, "x", 0},  // a prefix is used as set, without a slash added
  };
  for (const Case& c : cases) {
    OffsiteSettings stored;
    stored.enabled = true;
    stored.bucket = "b";
    stored.prefix = c.prefix;
    stored.keep = c.keep;
    const OffsiteSettings run = OffsiteForRun(stored, "PC-01", c.localKeep);
    EXPECT_EQ(run.prefix, c.wantPrefix) << c.prefix;
    EXPECT_EQ(run.keep, c.wantKeep) << c.prefix;
    EXPECT_TRUE(run.enabled);
    EXPECT_EQ(run.bucket, "b");
  }
}

}  // namespace
}  // namespace veltora
