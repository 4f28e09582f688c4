#include "base/backup_name.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace veltora {
namespace {

TEST(BackupNameTest, BaseNameStampExtension) {
  constexpr auto kExact = BaseNameCase::kExact;
  constexpr auto kIgnore = BaseNameCase::kIgnoreAscii;
  const struct {
    const char* name;
    const char* base;
    const char* extension;
    BaseNameCase baseCase;
    std::optional<std::string> stamp;
  } cases[] = {
      {"ACME20240501013000.7z", "ACME", ".7z", kExact, "20240501013000"},
      {"ACME20240501013000.7Z", "ACME", ".7z", kExact, "20240501013000"},
      {"acme20240501013000.7z", "ACME", ".7z", kExact, std::nullopt},
      {"acme20240501013000.7z", "ACME", ".7z", kIgnore, "20240501013000"},
      {"账套20240501013000.7z", "账套", ".7z", kIgnore, "20240501013000"},
      {"A.B20240501013000", "A.B", "", kIgnore, "20240501013000"},  // no extension
      {"ACME220240501013000.7z", "ACME", ".7z", kExact, std::nullopt},
      {"ACME2024050101300.7z", "ACME", ".7z", kExact, std::nullopt},
      {"ACME2024050101300x.7z", "ACME", ".7z", kExact, std::nullopt},
      {"ACME20240501013000.7z.part", "ACME", ".7z", kExact, std::nullopt},
      {"ACME20240501013000.rar", "ACME", ".7z", kIgnore, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(BackupStampIn(c.name, c.base, c.extension, c.baseCase), c.stamp);
  }
  EXPECT_TRUE(IsBackupStamp("20240501013000"));
  EXPECT_FALSE(IsBackupStamp("2024050101300"));
  EXPECT_FALSE(IsBackupStamp("2024050101300a"));
}

}  // namespace
}  // namespace veltora
