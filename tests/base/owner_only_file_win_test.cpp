// The access list of owner-only files. Wine shows a list made from the host's
// file mode rather than the one a program sets, so under Wine the descriptor
// the program asks for is checked here, before it reaches a file.
#include "base/owner_only_file_win.h"

// windows.h first: the other Windows headers need its types.
// clang-format off
#include <windows.h>
// clang-format on
#include <gtest/gtest.h>
#include <sddl.h>

#include <string>

#include "base/owner_only_file.h"
#include "base/wide_text.h"

namespace veltora {
namespace {

std::wstring CurrentUserSid() {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return std::wstring();
  unsigned char buffer[256];
  DWORD size = sizeof buffer;
  std::wstring out;
  wchar_t* text = nullptr;
  if (::GetTokenInformation(token, TokenUser, buffer, size, &size) &&
      ::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &text)) {
    out = text;
    ::LocalFree(text);
  }
  ::CloseHandle(token);
  return out;
}

TEST(OwnerOnlyFileWinTest, ProtectedListOfTheUserAndSystemAlone) {
  const std::wstring user = CurrentUserSid();
  ASSERT_FALSE(user.empty());
  const std::wstring text = OwnerOnlySecurityDescriptorText("Setlog.dll");
  EXPECT_EQ(text, L"D:P(A;;FA;;;" + user + L")(A;;FA;;;SY)");

  // The system reads it as meant: a present, protected list of two grants.
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(text.c_str(), SDDL_REVISION_1,
                                                                     &descriptor, nullptr));
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL dacl = nullptr;
  EXPECT_TRUE(::GetSecurityDescriptorControl(descriptor, &control, &revision));
  EXPECT_TRUE(control & SE_DACL_PROTECTED);
  EXPECT_TRUE(::GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted));
  ASSERT_TRUE(present && dacl != nullptr);
  EXPECT_EQ(dacl->AceCount, 2);
  ::LocalFree(descriptor);
}

// A file made owner-only is seen so; one that lets everyone in is not, with
// its list named. (What a restriction leaves cannot be looked at under Wine,
// which shows a list made from the host's file mode.)
TEST(OwnerOnlyFileWinTest, TheLookSeesWhoElseMayEnter) {
  wchar_t folder[MAX_PATH];
  ASSERT_NE(::GetTempPathW(MAX_PATH, folder), 0u);
  const std::string base =
      Narrow(folder) + "veltora-owner-only-" + std::to_string(::GetCurrentProcessId());
  const std::string own = base + "-own", open = base + "-open";
  CreateOwnerOnlyFile(own);
  std::string found;
  EXPECT_TRUE(IsOwnerOnly(own, found)) << found;

  PSECURITY_DESCRIPTOR everyone = nullptr;
  ASSERT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(
      L"D:P(A;;FA;;;WD)", SDDL_REVISION_1, &everyone, nullptr));
  SECURITY_ATTRIBUTES attributes{sizeof(SECURITY_ATTRIBUTES), everyone, FALSE};
  const HANDLE file = ::CreateFileW(Widen(open).c_str(), GENERIC_WRITE, 0, &attributes, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  ::LocalFree(everyone);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  ::CloseHandle(file);
  found.clear();
  EXPECT_FALSE(IsOwnerOnly(open, found));
  EXPECT_NE(found.find(";;;WD)"), std::string::npos) << found;
  ::DeleteFileW(Widen(own).c_str());
  ::DeleteFileW(Widen(open).c_str());
}

}  // namespace
}  // namespace veltora
