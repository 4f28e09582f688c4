#include "gui/offsite_settings_window.h"

#include <utility>
#include <vector>

#include "base/wide_text.h"
#include "gui/captions.h"
#include "gui/dpi.h"
#include "ui/messages.h"

namespace veltora::win32 {
namespace {

constexpr wchar_t kWindowClass[] = L"VeltoraOffsiteSettingsWindow";

// The layout at 96 DPI: a column of labels, a column of fields, one row
// each, the buttons at the bottom right.
constexpr int kMargin = 12;
constexpr int kLabelWidth = 96;
constexpr int kFieldLeft = kMargin + kLabelWidth + 6;
constexpr int kWideField = 300;
constexpr int kNarrowField = 64;
constexpr int kRowStep = 28;
constexpr int kFieldHeight = 22;
constexpr int kButtonWidth = 80;
constexpr int kButtonHeight = 26;
constexpr int kClientWidth = kFieldLeft + kWideField + kMargin;

enum class Kind { kTick, kEdit, kSecret, kModes, kHint };

struct RowSpec {
  Kind kind;
  OffsiteField field;  // unused for the hint
  const char* label;   // the tick box's own text for kTick
  int width;
  const char* note;  // after a narrow field; may be null
};

constexpr RowSpec kRows[] = {
    {Kind::kTick, OffsiteField::kEnabled, caption::kOffsiteEnabled, kWideField, nullptr},
    {Kind::kEdit, OffsiteField::kEndpoint, caption::kOffsiteEndpoint, kWideField, nullptr},
    {Kind::kEdit, OffsiteField::kRegion, caption::kOffsiteRegion, 150, nullptr},
    {Kind::kEdit, OffsiteField::kBucket, caption::kOffsiteBucket, kWideField, nullptr},
    {Kind::kEdit, OffsiteField::kPrefix, caption::kOffsitePrefix, kWideField, nullptr},
    {Kind::kHint, OffsiteField::kPrefix, nullptr, kWideField, nullptr},
    {Kind::kEdit, OffsiteField::kAccessKey, caption::kOffsiteAccessKey, kWideField, nullptr},
    {Kind::kSecret, OffsiteField::kSecretKey, caption::kOffsiteSecretKey, kWideField, nullptr},
    {Kind::kEdit, OffsiteField::kLockDays, caption::kOffsiteLockDays, kNarrowField,
     caption::kOffsiteLockDaysNote},
    {Kind::kModes, OffsiteField::kLockMode, caption::kOffsiteLockMode, 150, nullptr},
    {Kind::kTick, OffsiteField::kPathStyle, caption::kOffsitePathStyle, kWideField, nullptr},
    {Kind::kEdit, OffsiteField::kKeep, caption::kOffsiteKeep, kNarrowField,
     caption::kOffsiteKeepNote},
};
constexpr int kRowCount = static_cast<int>(std::size(kRows));
constexpr int kButtonsTop = kMargin + kRowCount * kRowStep + 8;
constexpr int kClientHeight = kButtonsTop + kButtonHeight + kMargin;

std::wstring TextOf(HWND control) {
  const int length = ::GetWindowTextLengthW(control);
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  ::GetWindowTextW(control, text.data(), length + 1);
  text.resize(static_cast<std::size_t>(length));
  return text;
}

}  // namespace

void ShowOffsiteSettingsWindow(HINSTANCE instance, HWND owner, OffsiteSettingsServices services) {
  OffsiteSettingsWindow window(instance, owner, std::move(services));
  if (window.Open()) window.RunModalLoop();
}

OffsiteSettingsWindow::OffsiteSettingsWindow(HINSTANCE instance, HWND owner,
                                             OffsiteSettingsServices services)
    : ModalWindow(instance, owner), presenter_(*this, std::move(services)) {}

OffsiteSettingsWindow::~OffsiteSettingsWindow() {
  if (hwnd_ != nullptr) Close();
}

bool OffsiteSettingsWindow::Open() {
  if (hwnd_ != nullptr) return true;
  if (!CreateHidden({kWindowClass, ui_msg::kOffsiteDialogCaption, kClientWidth, kClientHeight}))
    return false;
  // A refusal has shown its notice and closed the window unseen.
  if (!presenter_.OnShow() || hwnd_ == nullptr) {
    if (hwnd_ != nullptr) Close();
    return false;
  }
  ShowOverOwner(fields_[OffsiteField::kEndpoint]);
  return true;
}

HWND OffsiteSettingsWindow::FieldHandle(OffsiteField field) const {
  const auto it = fields_.find(field);
  return it == fields_.end() ? nullptr : it->second;
}

std::string OffsiteSettingsWindow::Text(OffsiteField field) const {
  const HWND control = FieldHandle(field);
  return control == nullptr ? std::string() : Narrow(TextOf(control));
}

void OffsiteSettingsWindow::SetText(OffsiteField field, const std::string& text) {
  if (const HWND control = FieldHandle(field)) ::SetWindowTextW(control, Widen(text).c_str());
}

bool OffsiteSettingsWindow::Checked(OffsiteField field) const {
  const HWND control = FieldHandle(field);
  return control != nullptr && ::SendMessageW(control, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void OffsiteSettingsWindow::SetChecked(OffsiteField field, bool checked) {
  if (const HWND control = FieldHandle(field))
    ::SendMessageW(control, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

int OffsiteSettingsWindow::ItemIndex(OffsiteField field) const {
  const HWND control = FieldHandle(field);
  return control == nullptr ? -1 : static_cast<int>(::SendMessageW(control, CB_GETCURSEL, 0, 0));
}

void OffsiteSettingsWindow::SetItemIndex(OffsiteField field, int index) {
  if (const HWND control = FieldHandle(field)) ::SendMessageW(control, CB_SETCURSEL, index, 0);
}

void OffsiteSettingsWindow::SetPrefixHint(const std::string& text) {
  if (prefixHint_ != nullptr) ::SetWindowTextW(prefixHint_, Widen(text).c_str());
}

void OffsiteSettingsWindow::SetTestRunning(bool running) {
  ::EnableWindow(testButton_, running ? FALSE : TRUE);
  ::EnableWindow(saveButton_, running ? FALSE : TRUE);
  ::SetCursor(::LoadCursorW(nullptr, running ? IDC_APPSTARTING : IDC_ARROW));
}

void OffsiteSettingsWindow::ShowNotice(const std::string& text) {
  ::MessageBoxW(BoxParent(), Widen(text).c_str(), Widen(caption::kApplicationTitle).c_str(), MB_OK);
}

void OffsiteSettingsWindow::ShowWarning(const std::string& text) {
  ::MessageBoxW(BoxParent(), Widen(text).c_str(), Widen(caption::kWarning).c_str(),
                MB_OK | MB_ICONWARNING);
}

void OffsiteSettingsWindow::RunOnWindowThread(std::function<void()> task) {
  QueueTask(std::move(task));
}

void OffsiteSettingsWindow::Close() { DestroyModal(); }

void OffsiteSettingsWindow::ForgetControls() {
  fields_.clear();
  statics_.clear();
  prefixHint_ = testButton_ = saveButton_ = cancelButton_ = nullptr;
}

void OffsiteSettingsWindow::CreateControls() {
  const auto make = [this](const wchar_t* cls, const std::string& text, DWORD style, DWORD exStyle,
                           int id) {
    return ::CreateWindowExW(exStyle, cls, Widen(text).c_str(), WS_CHILD | WS_VISIBLE | style, 0, 0,
                             0, 0, hwnd_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                             instance_, nullptr);
  };
  // In the order of the rows, so that Tab walks them top to bottom.
  for (const RowSpec& row : kRows) {
    const int id = kFirstFieldId + static_cast<int>(row.field);
    switch (row.kind) {
      case Kind::kTick:
        fields_[row.field] = make(L"BUTTON", row.label, WS_TABSTOP | BS_AUTOCHECKBOX, 0, id);
        break;
      case Kind::kEdit:
      case Kind::kSecret:
        statics_.push_back(make(L"STATIC", row.label, SS_RIGHT | SS_CENTERIMAGE, 0, -1));
        fields_[row.field] =
            make(L"EDIT", "",
                 WS_TABSTOP | ES_AUTOHSCROLL | (row.kind == Kind::kSecret ? ES_PASSWORD : 0),
                 WS_EX_CLIENTEDGE, id);
        if (row.note != nullptr)
          statics_.push_back(make(L"STATIC", row.note, SS_LEFT | SS_CENTERIMAGE, 0, -1));
        break;
      case Kind::kModes: {
        statics_.push_back(make(L"STATIC", row.label, SS_RIGHT | SS_CENTERIMAGE, 0, -1));
        const HWND box = make(L"COMBOBOX", "", WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST, 0, id);
        for (const char* mode : {kLockGovernance, kLockCompliance})
          ::SendMessageW(box, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Widen(mode).c_str()));
        fields_[row.field] = box;
        break;
      }
      case Kind::kHint:
        prefixHint_ = make(L"STATIC", "", SS_LEFT | SS_CENTERIMAGE | SS_NOPREFIX, 0, -1);
        break;
    }
  }
  testButton_ =
      make(L"BUTTON", caption::kOffsiteTest, WS_TABSTOP | BS_PUSHBUTTON, 0, kTestButtonId);
  saveButton_ =
      make(L"BUTTON", caption::kOffsiteSave, WS_TABSTOP | BS_DEFPUSHBUTTON, 0, kSaveButtonId);
  cancelButton_ =
      make(L"BUTTON", caption::kOffsiteCancel, WS_TABSTOP | BS_PUSHBUTTON, 0, kCancelButtonId);
}

void OffsiteSettingsWindow::Layout(UINT dpi) {
  font_.Reset(CreateWindowFont(dpi));
  const auto font = reinterpret_cast<WPARAM>(font_.get());
  const auto place = [&](HWND control, int x, int y, int width, int height) {
    ::MoveWindow(control, Scale(x, dpi), Scale(y, dpi), Scale(width, dpi), Scale(height, dpi),
                 TRUE);
    ::SendMessageW(control, WM_SETFONT, font, TRUE);
  };
  std::size_t nextStatic = 0;
  for (int i = 0; i < kRowCount; ++i) {
    const RowSpec& row = kRows[i];
    const int y = kMargin + i * kRowStep;
    switch (row.kind) {
      case Kind::kTick:
        place(fields_[row.field], kMargin, y, kClientWidth - 2 * kMargin, kFieldHeight);
        break;
      case Kind::kEdit:
      case Kind::kSecret:
      case Kind::kModes:
        place(statics_[nextStatic++], kMargin, y, kLabelWidth, kFieldHeight);
        // A drop-down's height includes its open list.
        place(fields_[row.field], kFieldLeft, y, row.width,
              row.kind == Kind::kModes ? kFieldHeight * 4 : kFieldHeight);
        if (row.note != nullptr)
          place(statics_[nextStatic++], kFieldLeft + row.width + 6, y, kWideField - row.width - 6,
                kFieldHeight);
        break;
      case Kind::kHint:
        place(prefixHint_, kFieldLeft, y - 4, row.width, kFieldHeight);
        break;
    }
  }
  const int right = kClientWidth - kMargin;
  place(cancelButton_, right - kButtonWidth, kButtonsTop, kButtonWidth, kButtonHeight);
  place(saveButton_, right - 2 * kButtonWidth - 8, kButtonsTop, kButtonWidth, kButtonHeight);
  place(testButton_, kMargin, kButtonsTop, kButtonWidth, kButtonHeight);
}

LRESULT OffsiteSettingsWindow::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case kTestButtonId:
          presenter_.TestClicked();
          return 0;
        case kSaveButtonId:
        case IDOK:  // Enter
          presenter_.SaveClicked();
          return 0;
        case kCancelButtonId:
        case IDCANCEL:  // Esc
          presenter_.CancelClicked();
          return 0;
        default:
          return 0;
      }
    case WM_CLOSE:
      presenter_.CancelClicked();
      return 0;
    case WM_DESTROY:
      presenter_.OnClose();
      return 0;
    default:
      break;
  }
  return ::DefWindowProcW(hwnd_, message, wParam, lParam);
}

}  // namespace veltora::win32
