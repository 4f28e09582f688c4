// What the off-site settings dialog's logic needs of a window: its fields,
// notices and warnings, the "测试" button's state, and a way back onto the
// window's thread for the test that runs elsewhere. The Win32 dialog
// implements it with edits, tick boxes and a drop-down; tests keep values in
// memory.
#pragma once

#include <functional>
#include <string>

namespace veltora {

enum class OffsiteField {
  kEnabled,    // tick box
  kEndpoint,   // edit
  kRegion,     // edit
  kBucket,     // edit
  kPrefix,     // edit; empty: the machine's name and a slash
  kAccessKey,  // edit
  kSecretKey,  // edit that shows its text masked
  kLockDays,   // edit, digits
  kLockMode,   // drop-down: 0 GOVERNANCE, 1 COMPLIANCE
  kPathStyle,  // tick box
  kKeep,       // edit; -1: the local keep count
};

class OffsiteSettingsView {
 public:
  virtual ~OffsiteSettingsView() = default;
  // Edits' texts; tick boxes are "1" or "", the drop-down its index.
  virtual std::string Text(OffsiteField field) const = 0;
  virtual void SetText(OffsiteField field, const std::string& text) = 0;
  virtual bool Checked(OffsiteField field) const = 0;
  virtual void SetChecked(OffsiteField field, bool checked) = 0;
  virtual int ItemIndex(OffsiteField field) const = 0;
  virtual void SetItemIndex(OffsiteField field, int index) = 0;
  // Under the prefix field: what the keys start with when it is left empty.
  virtual void SetPrefixHint(const std::string& text) = 0;
  // While a test runs, "测试" and "保存" are greyed.
  virtual void SetTestRunning(bool running) = 0;
  virtual void ShowNotice(const std::string& text) = 0;
  virtual void ShowWarning(const std::string& text) = 0;
  // Runs `task` on the window's thread; callable from any thread. Once the
  // window has closed, tasks are dropped.
  virtual void RunOnWindowThread(std::function<void()> task) = 0;
  virtual void Close() = 0;
};

}  // namespace veltora
