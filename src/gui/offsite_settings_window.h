// The off-site settings dialog ("异地备份设置"), reached from the tray menu and
// the main window's system menu: the settings' fields, "测试", "保存" and
// "取消". All its logic is OffsiteSettingsPresenter's; the test's thread
// reaches the window only through RunOnWindowThread (a queue and a posted
// message). Modal over its owner, like the backup log window.
#pragma once

// windows.h first: the other Windows headers need its types.
// clang-format off
#include <windows.h>
// clang-format on

#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "gui/backup_log_window.h"
#include "ui/offsite_settings_presenter.h"
#include "ui/offsite_settings_view.h"

namespace veltora::win32 {

// Opens the dialog modally over `owner` and returns when it has closed.
void ShowOffsiteSettingsWindow(HINSTANCE instance, HWND owner, OffsiteSettingsServices services);

class OffsiteSettingsWindow final : public OffsiteSettingsView {
 public:
  // The buttons' WM_COMMAND ids; a field's control id is kFirstFieldId plus
  // its OffsiteField.
  static constexpr int kTestButtonId = 201;
  static constexpr int kSaveButtonId = 202;
  static constexpr int kCancelButtonId = 203;
  static constexpr int kFirstFieldId = 300;

  OffsiteSettingsWindow(HINSTANCE instance, HWND owner, OffsiteSettingsServices services);
  ~OffsiteSettingsWindow() override;
  OffsiteSettingsWindow(const OffsiteSettingsWindow&) = delete;
  OffsiteSettingsWindow& operator=(const OffsiteSettingsWindow&) = delete;

  // Creates the window, lets the presenter fill it, shows it and disables the
  // owner; false (and no window) when the settings cannot be read.
  bool Open();
  // Dispatches this thread's messages until the window has closed.
  void RunModalLoop();

  bool IsOpen() const { return hwnd_ != nullptr; }
  HWND Handle() const { return hwnd_; }
  HWND FieldHandle(OffsiteField field) const;

  // OffsiteSettingsView.
  std::string Text(OffsiteField field) const override;
  void SetText(OffsiteField field, const std::string& text) override;
  bool Checked(OffsiteField field) const override;
  void SetChecked(OffsiteField field, bool checked) override;
  int ItemIndex(OffsiteField field) const override;
  void SetItemIndex(OffsiteField field, int index) override;
  void SetPrefixHint(const std::string& text) override;
  void SetTestRunning(bool running) override;
  void ShowNotice(const std::string& text) override;
  void ShowWarning(const std::string& text) override;
  void RunOnWindowThread(std::function<void()> task) override;
  void Close() override;

 private:
  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
  bool Create();
  void CreateControls();
  void Layout(UINT dpi);
  void ReleaseOwner();
  void RunQueuedTasks();

  HINSTANCE instance_;
  HWND owner_;
  std::mutex tasksMutex_;
  std::deque<std::function<void()>> tasks_;
  HWND tasksWindow_ = nullptr;
  OffsiteSettingsPresenter presenter_;
  HWND hwnd_ = nullptr;
  std::map<OffsiteField, HWND> fields_;
  // The labels and notes, placed by Layout in the order made.
  std::vector<HWND> statics_;
  HWND prefixHint_ = nullptr;
  HWND testButton_ = nullptr;
  HWND saveButton_ = nullptr;
  HWND cancelButton_ = nullptr;
  ScopedGdiObject font_;
  bool ownerDisabled_ = false;
};

}  // namespace veltora::win32
