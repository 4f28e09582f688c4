// What the tray application's dialogs (the backup log, the off-site
// settings) share: a window made afresh for each opening, modal over its
// owner (the owner disabled while it is shown and enabled again before it
// goes, so that the activation returns to it), sized for its monitor's DPI,
// and reached from other threads only through a queue of tasks announced by
// a posted message. Each dialog adds its controls, its layout and its own
// messages.
#pragma once

// windows.h first: the other Windows headers need its types.
// clang-format off
#include <windows.h>
// clang-format on

#include <deque>
#include <functional>
#include <mutex>
#include <string>

#include "base/scoped_handle.h"

namespace veltora::win32 {

struct GdiObjectTraits {
  static HGDIOBJ Invalid() { return nullptr; }
  static void Close(HGDIOBJ object) { ::DeleteObject(object); }
};
using ScopedGdiObject = ScopedHandle<HGDIOBJ, GdiObjectTraits>;

class ModalWindow {
 public:
  ModalWindow(const ModalWindow&) = delete;
  ModalWindow& operator=(const ModalWindow&) = delete;

  // Dispatches this thread's messages until the window has closed. A WM_QUIT
  // met meanwhile closes the window and is posted again for the caller's loop.
  void RunModalLoop();

  bool IsOpen() const { return hwnd_ != nullptr; }
  HWND Handle() const { return hwnd_; }

 protected:
  struct Shape {
    const wchar_t* windowClass;
    std::string caption;
    int clientWidth;  // at 96 DPI
    int clientHeight;
  };

  ModalWindow(HINSTANCE instance, HWND owner) : instance_(instance), owner_(owner) {}
  // The dialog's destructor closes the window: its handlers need the dialog.
  virtual ~ModalWindow() = default;

  // Creates the window hidden and centred over the owner, then its controls
  // and their layout for the window's DPI (another monitor may show it at
  // another scale than its owner's). False when no window could be made.
  bool CreateHidden(const Shape& shape);
  // Disables the owner, shows the window and gives `focus` the focus.
  void ShowOverOwner(HWND focus);
  // Enables the owner and destroys the window; its WM_DESTROY still runs.
  void DestroyModal();
  // Queues a task for the window's thread; dropped once the window is gone.
  void QueueTask(std::function<void()> task);
  // The window for a message box: the owner while the window is still hidden.
  HWND BoxParent() const;

  virtual void CreateControls() = 0;
  virtual void Layout(UINT dpi) = 0;
  // The dialog's own messages; the rest go to DefWindowProc. WM_DPICHANGED
  // and the queued tasks are handled here; WM_DESTROY has enabled the owner.
  virtual LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) = 0;
  // After the window is destroyed: the dialog forgets its controls' handles.
  virtual void ForgetControls() = 0;

  HINSTANCE instance_;
  HWND owner_;
  HWND hwnd_ = nullptr;
  ScopedGdiObject font_;

 private:
  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT Dispatch(UINT message, WPARAM wParam, LPARAM lParam);
  void ReleaseOwner();
  void RunQueuedTasks();

  bool ownerDisabled_ = false;
  // The base outlives the dialog's presenter, whose threads may queue tasks
  // until it has waited for them.
  std::mutex tasksMutex_;
  HWND tasksWindow_ = nullptr;  // where queued tasks are announced; null once closed
  std::deque<std::function<void()>> tasks_;
};

}  // namespace veltora::win32
