#include "engine/archive_password.h"

#include <gtest/gtest.h>

#include <string>

namespace veltora {
namespace {

TEST(ArchivePasswordTest, WhatTheCommandFileCanCarry) {
  const struct {
    std::string password;
    bool valid;
  } cases[] = {
      {"", true},
      {"p&w|x%\"'`$", true},
      {std::string(31, 'a'), true},
      {std::string(32, 'a'), false},
      {"密码密码密码密码密码密码密码密码密码密码密码密码密码密码密码密", true},  // 31 characters
      {" padded\t", true},  // trimmed before the rule
      {"a b", false},
      {"-x", false},
      {"a+b", false},
      {"a/b", false},
      {"a*b", false},
      {"a?b", false},
      {"a\nb", false},
      {"a\x7f", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.password);
    EXPECT_EQ(IsValidArchivePassword(c.password), c.valid);
  }
  EXPECT_TRUE(HasForbiddenPasswordCharacter(" padded"));
  EXPECT_TRUE(IsArchivePasswordTooLong(std::string(32, 'a')));
}

}  // namespace
}  // namespace veltora
