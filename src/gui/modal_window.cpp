#include "gui/modal_window.h"

#include <utility>

#include "base/wide_text.h"
#include "gui/dpi.h"

namespace veltora::win32 {
namespace {

// Announces tasks queued for the window's thread.
constexpr UINT kRunTasksMessage = WM_APP + 1;
constexpr DWORD kStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
constexpr DWORD kExStyle = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT;

void EnsureClassRegistered(HINSTANCE instance, const wchar_t* name, WNDPROC proc) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  if (::GetClassInfoExW(instance, name, &wc)) return;
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = proc;
  wc.hInstance = instance;
  wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  wc.lpszClassName = name;
  wc.hIcon = ::LoadIconW(instance, MAKEINTRESOURCEW(1));
  ::RegisterClassExW(&wc);
}

}  // namespace

bool ModalWindow::CreateHidden(const Shape& shape) {
  EnsureClassRegistered(instance_, shape.windowClass, &ModalWindow::WindowProc);
  const UINT dpi = DpiOf(owner_);
  const SIZE size =
      WindowSizeForClient(shape.clientWidth, shape.clientHeight, kStyle, kExStyle, false, dpi);
  const POINT at = CentredOrigin(size, owner_);
  const HWND created =
      ::CreateWindowExW(kExStyle, shape.windowClass, Widen(shape.caption).c_str(), kStyle, at.x,
                        at.y, size.cx, size.cy, owner_, nullptr, instance_, this);
  if (created == nullptr) return false;
  {
    std::lock_guard lock(tasksMutex_);
    tasksWindow_ = hwnd_;
  }
  CreateControls();
  const UINT windowDpi = DpiOf(hwnd_);
  if (windowDpi != dpi) {
    const SIZE resized = WindowSizeForClient(shape.clientWidth, shape.clientHeight, kStyle,
                                             kExStyle, false, windowDpi);
    const POINT moved = CentredOrigin(resized, owner_);
    ::SetWindowPos(hwnd_, nullptr, moved.x, moved.y, resized.cx, resized.cy,
                   SWP_NOZORDER | SWP_NOACTIVATE);
  }
  Layout(windowDpi);
  return true;
}

void ModalWindow::ShowOverOwner(HWND focus) {
  if (owner_ != nullptr && ::IsWindowEnabled(owner_)) {
    ::EnableWindow(owner_, FALSE);
    ownerDisabled_ = true;
  }
  ::ShowWindow(hwnd_, SW_SHOW);
  ::SetForegroundWindow(hwnd_);
  ::SetFocus(focus);
}

void ModalWindow::RunModalLoop() {
  MSG msg;
  while (hwnd_ != nullptr) {
    const BOOL got = ::GetMessageW(&msg, nullptr, 0, 0);
    if (got == 0) {
      // The program is ending: close, and leave the quit to the outer loop.
      DestroyModal();
      ::PostQuitMessage(static_cast<int>(msg.wParam));
      return;
    }
    if (got == -1) break;
    if (hwnd_ != nullptr && ::IsDialogMessageW(hwnd_, &msg)) continue;
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
  }
  if (hwnd_ != nullptr) DestroyModal();
}

void ModalWindow::DestroyModal() {
  if (hwnd_ == nullptr) return;
  // The owner takes input again before this window goes, so that the
  // activation returns to it rather than to another program.
  ReleaseOwner();
  ::DestroyWindow(hwnd_);
}

void ModalWindow::ReleaseOwner() {
  if (!ownerDisabled_) return;
  ownerDisabled_ = false;
  ::EnableWindow(owner_, TRUE);
}

HWND ModalWindow::BoxParent() const {
  return hwnd_ != nullptr && ::IsWindowVisible(hwnd_) ? hwnd_ : owner_;
}

void ModalWindow::QueueTask(std::function<void()> task) {
  std::lock_guard lock(tasksMutex_);
  if (tasksWindow_ == nullptr) return;
  tasks_.push_back(std::move(task));
  // One message per task: a task that opens a modal box leaves the rest to
  // the box's own message loop, in their order.
  ::PostMessageW(tasksWindow_, kRunTasksMessage, 0, 0);
}

void ModalWindow::RunQueuedTasks() {
  std::function<void()> task;
  {
    std::lock_guard lock(tasksMutex_);
    if (tasks_.empty()) return;
    task = std::move(tasks_.front());
    tasks_.pop_front();
  }
  task();
}

LRESULT CALLBACK ModalWindow::WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* self =
        static_cast<ModalWindow*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
    self->hwnd_ = hwnd;
    ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  auto* self = reinterpret_cast<ModalWindow*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (self == nullptr) return ::DefWindowProcW(hwnd, message, wParam, lParam);
  if (message == WM_NCDESTROY) {
    ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    self->hwnd_ = nullptr;
    self->ForgetControls();
    // The presenter has waited for its work: what it queued last is dropped.
    std::lock_guard lock(self->tasksMutex_);
    self->tasksWindow_ = nullptr;
    self->tasks_.clear();
    return ::DefWindowProcW(hwnd, message, wParam, lParam);
  }
  return self->Dispatch(message, wParam, lParam);
}

LRESULT ModalWindow::Dispatch(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_DPICHANGED: {
      const RECT* suggested = reinterpret_cast<RECT*>(lParam);
      ::SetWindowPos(hwnd_, nullptr, suggested->left, suggested->top,
                     suggested->right - suggested->left, suggested->bottom - suggested->top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
      Layout(HIWORD(wParam));
      return 0;
    }
    case kRunTasksMessage:
      RunQueuedTasks();
      return 0;
    case WM_DESTROY:
      ReleaseOwner();
      break;
    default:
      break;
  }
  return HandleMessage(message, wParam, lParam);
}

}  // namespace veltora::win32
