// The off-site settings dialog as a user reaches it, from the main window's
// system menu, driven by window messages to its real controls over the real
// presenter, a real settings database and a bucket in memory. It writes a
// screenshot of the dialog for the Windows guide (docs/windows-guide.md).
// clang-format off
#include <windows.h>  // before the other Windows headers, which need it
// clang-format on

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "base/wide_text.h"
#include "gui/main_window.h"
#include "gui/offsite_settings_window.h"
#include "operations/messages.h"
#include "settings/messages.h"
#include "settings/offsite_settings_table.h"
#include "support/gui_win.h"
#include "support/memory_object_store.h"
#include "ui/messages.h"
#include "ui/presenter_fixture.h"

namespace veltora::testing {
namespace {

using namespace std::chrono_literals;
using win32::MainWindow;
using win32::OffsiteSettingsWindow;

OffsiteSettings Stored() {
  OffsiteSettings s;
  s.enabled = true;
  s.endpoint = "https://oss-cn-hangzhou.aliyuncs.com";
  s.region = "cn-hangzhou";
  s.bucket = "kj-backups";
  s.accessKey = "LTAI5tExample";
  s.secretKey = "stored-secret";
  s.lockDays = 30;
  return s;
}

class OffsiteSettingsGui : public ::testing::Test {
 protected:
  void SetUp() override {
    OffsiteSettingsTable(SettingsDatabase(f.appFolder)).Save(Stored());
    ASSERT_TRUE(window.Create(presenter));
    window.ShowNormal();
    PumpMessages(100ms);
  }

  OffsiteSettingsServices Services() {
    OffsiteSettingsServices s;
    s.openSettings = [this] { return std::make_unique<SettingsDatabase>(f.appFolder); };
    s.stores = MemoryStoreFactory(bucket);
    s.machineName = "KJ-PC01";
    return s;
  }

  // What the user does in the dialog, run while it is open over the main window.
  std::function<void(OffsiteSettingsWindow&)> inDialog;

  PresenterFixture f;
  MemoryBucket bucket;
  int dialogs = 0;
  MainWindow window{{.instance = GetModuleHandleW(nullptr),
                     .showBackupLog = [](HWND) {},
                     .showOffsiteSettings =
                         [this](HWND owner) {
                           ++dialogs;
                           OffsiteSettingsWindow dialog(GetModuleHandleW(nullptr), owner,
                                                        Services());
                           ASSERT_TRUE(dialog.Open());
                           EXPECT_FALSE(IsWindowEnabled(owner));
                           PumpMessages(200ms);
                           if (inDialog) inDialog(dialog);
                           if (dialog.IsOpen()) dialog.Close();
                           EXPECT_TRUE(IsWindowEnabled(owner));
                         }}};
  MainWindowPresenter presenter{window, f.Services()};
};

void Click(HWND dialog, int id) { SendMessageW(GetDlgItem(dialog, id), BM_CLICK, 0, 0); }

void Type(OffsiteSettingsWindow& dialog, OffsiteField field, const std::string& text) {
  SendMessageW(dialog.FieldHandle(field), WM_SETTEXT, 0,
               reinterpret_cast<LPARAM>(Widen(text).c_str()));
}

TEST_F(OffsiteSettingsGui, OpensFromTheSystemMenuAndTheTrayMenu) {
  // Both menus offer it; the main window's own controls are untouched.
  EXPECT_NE(GetMenuState(GetSystemMenu(window.Handle(), FALSE), win32::kSystemMenuOffsiteSettings,
                         MF_BYCOMMAND),
            static_cast<UINT>(-1));
  EXPECT_NE(GetMenuState(window.TrayMenu(), win32::kMenuOffsiteSettings, MF_BYCOMMAND),
            static_cast<UINT>(-1));
  SendMessageW(window.Handle(), WM_COMMAND, win32::kMenuOffsiteSettings, 0);
  EXPECT_EQ(dialogs, 1);

  inDialog = [&](OffsiteSettingsWindow& dialog) {
    EXPECT_EQ(WindowText(dialog.Handle()), ui_msg::kOffsiteDialogCaption);
    EXPECT_EQ(dialog.Text(OffsiteField::kBucket), "kj-backups");
    EXPECT_EQ(dialog.Text(OffsiteField::kLockDays), "30");
    EXPECT_EQ(dialog.ItemIndex(OffsiteField::kLockMode), 0);
    EXPECT_TRUE(dialog.Checked(OffsiteField::kEnabled));
    // The secret is masked and is not the stored one.
    const HWND secret = dialog.FieldHandle(OffsiteField::kSecretKey);
    EXPECT_NE(GetWindowLongW(secret, GWL_STYLE) & ES_PASSWORD, 0);
    EXPECT_EQ(dialog.Text(OffsiteField::kSecretKey).find("stored"), std::string::npos);
    EXPECT_TRUE(SaveScreenshot(dialog.Handle(), ScreenshotPath("offsite_settings.bmp")));

    // "测试" with the fields as they stand: the verdict in a notice.
    const auto tested = AnswerMessageBoxes([&] {
      Click(dialog.Handle(), OffsiteSettingsWindow::kTestButtonId);
      PumpMessages(300ms);
    });
    ASSERT_EQ(tested.size(), 1u);
    EXPECT_NE(tested[0].text.find(op_msg::kOffsiteTestPassed), std::string::npos) << tested[0].text;
    EXPECT_EQ(bucket.openedWith->secretKey, "stored-secret");

    // "保存" refuses a bad value with its reason and stays open.
    Type(dialog, OffsiteField::kEndpoint, "oss-cn-hangzhou.aliyuncs.com/kj");
    const auto refused =
        AnswerMessageBoxes([&] { Click(dialog.Handle(), OffsiteSettingsWindow::kSaveButtonId); });
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0].text, settings_messages::kOffsiteEndpointForm);
    EXPECT_TRUE(dialog.IsOpen());

    // A good one is stored and the dialog closes; the secret stays.
    Type(dialog, OffsiteField::kEndpoint, "https://oss-cn-shanghai.aliyuncs.com");
    const auto saved =
        AnswerMessageBoxes([&] { Click(dialog.Handle(), OffsiteSettingsWindow::kSaveButtonId); });
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].text, ui_msg::kOffsiteSaved);
    EXPECT_FALSE(dialog.IsOpen());
  };
  SendMessageW(window.Handle(), WM_SYSCOMMAND, win32::kSystemMenuOffsiteSettings, 0);
  EXPECT_EQ(dialogs, 2);
  OffsiteSettings expected = Stored();
  expected.endpoint = "https://oss-cn-shanghai.aliyuncs.com";
  EXPECT_EQ(OffsiteSettingsTable(SettingsDatabase(f.appFolder)).Load(), expected);
}

}  // namespace
}  // namespace veltora::testing
