// frmMain on Windows: controls at their twips positions scaled by the system's dpi,
// a message pump for the job's yields, and the platform's dialogs.
#include "program/window/win32_window.h"

#include <commctrl.h>
#include <commdlg.h>
#include <initguid.h>
#include <oleacc.h>
#include <shellapi.h>

#include <algorithm>
#include <vector>

#include "program/platform/process_start.h"
#include "program/platform/program_version.h"
#include "program/platform/utf16_text.h"

namespace corvane {
namespace {

constexpr wchar_t kWindowClass[] = L"CorvaneMainWindow";

// Control identifiers: WM_COMMAND names the control by them.
enum ControlId : int {
  kLblProgressMsg = 101,
  kBarProgress,
  kFraOptions,
  kChkVer2,
  kChkEncrypt,
  kCmdProcess,
  kCmdViewLog,
  kCmdExit,
};

// A repaint the job asks for is done at most this often: the job asks after every
// rejected line, and drawing each would cost far more than the line.
constexpr std::chrono::milliseconds kRepaintInterval(33);

// The timer that shows a pending status text once the interval is over.
constexpr UINT_PTR kStatusTimer = 1;

// Posted to the window itself: the default button follows the focus once the dialog
// manager has done with it; a dropped file's job starts once the drop is over.
constexpr UINT kUpdateDefaultButton = WM_APP + 1;
constexpr UINT kStartDroppedFile = WM_APP + 2;

// The design panels Picture1 (in the window) and picOptions (in fraOptions): the
// controls they hold are placed by them, relative to the window.
constexpr TwipRect kPicture1{120, 240, 5175, 2535};
constexpr TwipRect kFraOptionsInPicture1{240, 960, 2175, 1455};
constexpr TwipRect kPicOptionsInFrame{240, 360, 1815, 855};

constexpr TwipRect Within(TwipRect container, TwipRect place) {
  return {container.left + place.left, container.top + place.top, place.width, place.height};
}

constexpr TwipRect kFraOptionsPlace = Within(kPicture1, kFraOptionsInPicture1);
constexpr TwipRect kPicOptions = Within(kFraOptionsPlace, kPicOptionsInFrame);

// Confirms the first visible dialog box of the thread; goes on while there is none.
BOOL CALLBACK ConfirmDialogBox(HWND window, LPARAM) {
  wchar_t window_class[16] = {};
  GetClassNameW(window, window_class, 16);
  if (std::wstring_view(window_class) != L"#32770" || !IsWindowVisible(window)) return TRUE;
  PostMessageW(window, WM_COMMAND, IDOK, 0);
  return FALSE;
}

// Confirms the message box of ShowClosingMessage, the one dialog box of this thread
// then.
void CALLBACK ConfirmClosingMessage(HWND, UINT, UINT_PTR timer, DWORD) {
  KillTimer(nullptr, timer);
  EnumThreadWindows(GetCurrentThreadId(), &ConfirmDialogBox, 0);
}

}  // namespace

Win32Window::Win32Window(HINSTANCE instance, std::unique_ptr<Locale> locale)
    : instance_(instance), locale_(std::move(locale)), form_(*this, *locale_) {
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = &Win32Window::WindowProc;
  window_class.hInstance = instance_;
  window_class.hIcon = LoadIconW(instance_, MAKEINTRESOURCEW(1));
  window_class.hIconSm = window_class.hIcon;
  window_class.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512) /* IDC_ARROW */);
  window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  window_class.lpszClassName = kWindowClass;
  RegisterClassExW(&window_class);

  HDC screen = GetDC(nullptr);
  dpi_x_ = GetDeviceCaps(screen, LOGPIXELSX);
  dpi_y_ = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);

  // Tahoma 8.25 pt, regular.
  font_ = CreateFontW(-MulDiv(825, dpi_y_, 7200), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                      DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                      DEFAULT_PITCH | FF_SWISS, L"Tahoma");

  // A fixed window whose client area has the design size, centred on the screen. The
  // window never paints over its controls (nor they over each other), so none of them
  // is ever seen blank.
  const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
  RECT frame{0, 0, TwipsToPixels(kClientWidthTwips, dpi_x_),
             TwipsToPixels(kClientHeightTwips, dpi_y_)};
  AdjustWindowRectEx(&frame, style, FALSE, 0);
  const int width = frame.right - frame.left;
  const int height = frame.bottom - frame.top;
  frmMain_ = CreateWindowExW(0, kWindowClass, L"", style,
                             std::max(0, (GetSystemMetrics(SM_CXSCREEN) - width) / 2),
                             std::max(0, (GetSystemMetrics(SM_CYSCREEN) - height) / 2), width,
                             height, nullptr, nullptr, instance_, this);
  CreateControls();
}

Win32Window::~Win32Window() {
  if (barProgress_ != nullptr && IsWindow(barProgress_)) {
    IAccPropServices* services = nullptr;
    if (SUCCEEDED(CoCreateInstance(CLSID_AccPropServices, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_IAccPropServices, reinterpret_cast<void**>(&services)))) {
      MSAAPROPID name = PROPID_ACC_NAME;
      services->ClearHwndProps(barProgress_, static_cast<DWORD>(OBJID_CLIENT),
                               static_cast<DWORD>(CHILDID_SELF), &name, 1);
      services->Release();
    }
  }
  if (frmMain_ != nullptr) DestroyWindow(frmMain_);
  if (font_ != nullptr) DeleteObject(font_);
}

HWND Win32Window::CreateControl(const wchar_t* window_class, const char* caption, DWORD style,
                                HWND parent, int id, TwipRect place, DWORD extended_style) {
  HWND control = CreateWindowExW(
      extended_style, window_class, WideFromUtf8(caption).c_str(),
      WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | style, TwipsToPixels(place.left, dpi_x_),
      TwipsToPixels(place.top, dpi_y_), TwipsToPixels(place.width, dpi_x_),
      TwipsToPixels(place.height, dpi_y_), parent,
      reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance_, nullptr);
  SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
  return control;
}

void Win32Window::CreateControls() {
  // Every control is a child of the window itself, as in a dialog box, so that the
  // dialog manager finds each for Tab, the access keys and the default button.
  // SS_NOTIFY: the line takes the mouse, so that its tooltip shows.
  lblProgressMsg_ = CreateControl(WC_STATICW, "Status", SS_LEFT | SS_NOPREFIX | SS_NOTIFY, frmMain_,
                                  kLblProgressMsg, Within(kPicture1, {0, 0, 5175, 195}));
  barProgress_ = CreateControl(PROGRESS_CLASSW, "", 0, frmMain_, kBarProgress,
                               Within(kPicture1, {360, 255, 4455, 300}));
  SendMessageW(barProgress_, PBM_SETRANGE32, 0, static_cast<LPARAM>(progress_maximum_));
  NameProgressBar();
  // Creation order is the tab order: Process, the version option, View Log, Exit.
  // BS_NOTIFY: a button that takes the focus says so, for the default button.
  cmdProcess_ = CreateControl(WC_BUTTONW, kProcessCaption,
                              BS_DEFPUSHBUTTON | BS_NOTIFY | WS_TABSTOP | WS_GROUP, frmMain_,
                              kCmdProcess, Within(kPicture1, {2760, 1080, 2160, 495}));
  chkVer2_ = CreateControl(WC_BUTTONW, "Version &3 DB",
                           BS_AUTOCHECKBOX | BS_NOTIFY | WS_TABSTOP | WS_GROUP, frmMain_, kChkVer2,
                           Within(kPicOptions, {0, 120, 1215, 255}));
  chkEncrypt_ =
      CreateControl(WC_BUTTONW, "&Encrypt DB", BS_AUTOCHECKBOX | BS_NOTIFY | WS_TABSTOP | WS_GROUP,
                    frmMain_, kChkEncrypt, Within(kPicOptions, {0, 600, 1215, 255}));
  for (HWND check_box : {chkVer2_, chkEncrypt_}) {
    WidenToCaption(check_box, TwipsToPixels(kPicOptions.left + kPicOptions.width, dpi_x_));
  }
  cmdViewLog_ =
      CreateControl(WC_BUTTONW, "&View Log", BS_PUSHBUTTON | BS_NOTIFY | WS_TABSTOP | WS_GROUP,
                    frmMain_, kCmdViewLog, Within(kPicture1, {2760, 1920, 975, 495}));
  cmdExit_ = CreateControl(WC_BUTTONW, "E&xit", BS_PUSHBUTTON | BS_NOTIFY | WS_TABSTOP | WS_GROUP,
                           frmMain_, kCmdExit, Within(kPicture1, {3960, 1920, 975, 495}));
  // The frame lies under the check boxes it surrounds, so that it never paints over
  // them.
  fraOptions_ = CreateControl(WC_BUTTONW, "Compile Options", BS_GROUPBOX, frmMain_, kFraOptions,
                              kFraOptionsPlace);
  SetWindowPos(fraOptions_, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  SetWindowSubclass(fraOptions_, &Win32Window::FrameProc, 0, reinterpret_cast<DWORD_PTR>(this));

  tooltips_ = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP,
                              CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, frmMain_,
                              nullptr, instance_, nullptr);
  AddTooltip(chkVer2_,
             "Version 3 is compatible only with v3 and later versions of the Talvo firmware.");
  AddTooltip(chkEncrypt_, "Encrypts the database.");
  AddTooltip(cmdViewLog_, "See detailed results of the last run.");
  // The status line may cut a long text (a failure's reason); its tooltip, wrapped,
  // holds all of it (ShowStatus).
  AddTooltip(lblProgressMsg_, "Status");
  SendMessageW(tooltips_, TTM_SETMAXTIPWIDTH, 0, 480);
  saved_focus_ = cmdProcess_;
}

void Win32Window::NameProgressBar() {
  // Its window text, which the bar does not draw, is the name where the accessibility
  // layer reads names from window texts; the annotation gives it where a bar's name
  // comes from elsewhere.
  SetWindowTextW(barProgress_, L"Progress");
  IAccPropServices* services = nullptr;
  if (SUCCEEDED(CoCreateInstance(CLSID_AccPropServices, nullptr, CLSCTX_INPROC_SERVER,
                                 IID_IAccPropServices, reinterpret_cast<void**>(&services)))) {
    services->SetHwndPropStr(barProgress_, static_cast<DWORD>(OBJID_CLIENT),
                             static_cast<DWORD>(CHILDID_SELF), PROPID_ACC_NAME, L"Progress");
    services->Release();
  }
}

void Win32Window::WidenToCaption(HWND check_box, int right_limit) {
  // The design sizes suit Tahoma; where another font stands in and the caption would be
  // clipped, the box widens as far as its panel allows (right_limit, in the window's
  // pixels).
  std::wstring caption(256, L'\0');
  caption.resize(static_cast<std::size_t>(
      GetWindowTextW(check_box, caption.data(), static_cast<int>(caption.size()))));
  std::erase(caption, L'&');
  HDC context = GetDC(check_box);
  HGDIOBJ previous = SelectObject(context, font_);
  SIZE text{};
  GetTextExtentPoint32W(context, caption.c_str(), static_cast<int>(caption.size()), &text);
  SelectObject(context, previous);
  ReleaseDC(check_box, context);

  RECT box;
  GetWindowRect(check_box, &box);
  MapWindowPoints(HWND_DESKTOP, GetParent(check_box), reinterpret_cast<POINT*>(&box), 2);
  const int needed = GetSystemMetrics(SM_CXMENUCHECK) + GetSystemMetrics(SM_CXEDGE) * 2 + text.cx;
  const int width = std::clamp(needed, static_cast<int>(box.right - box.left),
                               std::max<int>(box.right - box.left, right_limit - box.left));
  SetWindowPos(check_box, nullptr, 0, 0, width, box.bottom - box.top,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void Win32Window::AddTooltip(HWND control, const char* text) {
  std::wstring wide_text = WideFromUtf8(text);
  TOOLINFOW tool{};
  tool.cbSize = sizeof tool;
  tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
  tool.hwnd = frmMain_;
  tool.uId = reinterpret_cast<UINT_PTR>(control);
  tool.lpszText = wide_text.data();
  SendMessageW(tooltips_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
}

bool Win32Window::Form_Load(std::string_view command_text) {
  ShowWindow(chkEncrypt_, SW_HIDE);
  SendMessageW(chkEncrypt_, BM_SETCHECK, BST_UNCHECKED, 0);
  SendMessageW(chkVer2_, BM_SETCHECK, BST_CHECKED, 0);
  SetWindowTextW(frmMain_, WideFromUtf8(WindowCaption()).c_str());
  form_.state().CommandFile.clear();
  SetProcessCaption(kProcessCaption);
  ShowWindow(frmMain_, SW_SHOWNORMAL);
  UpdateWindow(frmMain_);
  if (!form_.TakeCommandLine(command_text)) {
    // Files dropped from Explorer start a job as the file dialog would.
    DragAcceptFiles(frmMain_, TRUE);
    FocusProcessButton();
    return false;
  }
  form_.RunCommandLineJob();
  if (frmMain_ != nullptr) DestroyWindow(frmMain_);
  return true;
}

void Win32Window::RunMessageLoop() {
  MSG message;
  while (frmMain_ != nullptr && GetMessageW(&message, nullptr, 0, 0) > 0) {
    if (!IsDialogMessageW(frmMain_, &message)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
}

LRESULT CALLBACK Win32Window::WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* self =
        static_cast<Win32Window*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    self->frmMain_ = window;
  }
  if (message == WM_NCDESTROY) {
    // The window's last message: frmMain_ is already cleared, and the object no longer
    // hears from this handle.
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    return DefWindowProcW(window, message, wparam, lparam);
  }
  auto* self = reinterpret_cast<Win32Window*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (self == nullptr) return DefWindowProcW(window, message, wparam, lparam);
  return self->HandleMessage(window, message, wparam, lparam);
}

LRESULT CALLBACK Win32Window::FrameProc(HWND frame, UINT message, WPARAM wparam, LPARAM lparam,
                                        UINT_PTR, DWORD_PTR) {
  if (message == WM_ERASEBKGND) {
    // Clipped to what the check boxes above it leave.
    RECT area;
    GetClientRect(frame, &area);
    FillRect(reinterpret_cast<HDC>(wparam), &area, GetSysColorBrush(COLOR_BTNFACE));
    return 1;
  }
  return DefSubclassProc(frame, message, wparam, lparam);
}

LRESULT Win32Window::HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_COMMAND:
      // Esc (the dialog manager's IDCANCEL) acts as the Cancel button while a job runs.
      if (LOWORD(wparam) == IDCANCEL) {
        if (form_.job_running()) cmdProcess_Click();
        return 0;
      }
      if (HIWORD(wparam) == BN_SETFOCUS) {
        PostMessageW(frmMain_, kUpdateDefaultButton, 0, 0);
        return 0;
      }
      if (HIWORD(wparam) == BN_CLICKED) {
        switch (LOWORD(wparam)) {
          case kCmdProcess:
            cmdProcess_Click();
            return 0;
          case kCmdViewLog:
            cmdViewLog_Click();
            return 0;
          case kCmdExit:
            cmdExit_Click();
            return 0;
          default:
            break;
        }
      }
      break;
    case WM_SETCURSOR:
      // The arrow with an hourglass over the whole window while the program is busy;
      // the window still takes clicks.
      if (busy_ && LOWORD(lparam) == HTCLIENT) {
        SetCursor(LoadCursorW(nullptr, MAKEINTRESOURCEW(32650) /* IDC_APPSTARTING */));
        return TRUE;
      }
      break;
    case WM_TIMER:
      if (wparam == kStatusTimer) {
        if (status_pending_) ShowStatus();
        KillTimer(frmMain_, kStatusTimer);
        return 0;
      }
      break;
    case DM_GETDEFID:
      // Enter on a control that is no push button clicks Process.
      return MAKELRESULT(kCmdProcess, DC_HASDEFID);
    case kUpdateDefaultButton:
      UpdateDefaultButton();
      return 0;
    case WM_ACTIVATE:
      if (LOWORD(wparam) == WA_INACTIVE) {
        HWND focus = GetFocus();
        if (focus != nullptr && IsChild(frmMain_, focus)) saved_focus_ = focus;
        return 0;
      }
      // Not while minimized: the focus goes back when the window is restored.
      if (HIWORD(wparam) == 0) RestoreFocus();
      return 0;
    case WM_SETFOCUS:
      // The window itself has the focus (restored from the taskbar, say): it goes on to
      // its control.
      RestoreFocus();
      return 0;
    case WM_DROPFILES: {
      std::vector<std::string> paths = DroppedFiles(reinterpret_cast<HDROP>(wparam));
      if (!paths.empty() && !form_.job_active()) {
        dropped_ = std::move(paths);
        PostMessageW(frmMain_, kStartDroppedFile, 0, 0);
      }
      return 0;
    }
    case kStartDroppedFile: {
      const std::vector<std::string> paths = std::move(dropped_);
      dropped_.clear();
      form_.FilesDropped(paths);
      if (frmMain_ != nullptr) AfterProcessAction();
      return 0;
    }
    case WM_CLOSE:
      if (Form_Unload()) DestroyWindow(frmMain_);
      return 0;
    case WM_DESTROY:
      frmMain_ = nullptr;
      PostQuitMessage(0);
      return 0;
    default:
      break;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

bool Win32Window::Form_Unload() {
  if (form_.Form_Unload()) return true;
  // The cancelled job is finishing below this call: no new start until it returns.
  EnableWindow(cmdProcess_, FALSE);
  return false;
}

std::vector<std::string> Win32Window::DroppedFiles(HDROP drop) {
  std::vector<std::string> paths;
  const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
  for (UINT i = 0; i < count; ++i) {
    const UINT length = DragQueryFileW(drop, i, nullptr, 0);
    std::wstring name(length + 1, L'\0');
    if (DragQueryFileW(drop, i, name.data(), length + 1) == 0) continue;
    name.resize(length);
    paths.push_back(Utf8FromWide(name));
  }
  DragFinish(drop);
  return paths;
}

void Win32Window::RestoreFocus() {
  HWND target = saved_focus_;
  if (target == nullptr || !IsWindow(target) || !IsWindowEnabled(target) ||
      !IsWindowVisible(target)) {
    target = cmdProcess_;
  }
  if (IsWindowEnabled(target)) SetFocus(target);
}

void Win32Window::UpdateDefaultButton() {
  HWND focus = GetFocus();
  const bool on_button = focus == cmdProcess_ || focus == cmdViewLog_ || focus == cmdExit_;
  HWND default_button = on_button ? focus : cmdProcess_;
  for (HWND button : {cmdProcess_, cmdViewLog_, cmdExit_}) {
    const DWORD wanted = button == default_button ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON;
    if ((GetWindowLongW(button, GWL_STYLE) & BS_TYPEMASK) != wanted) {
      SendMessageW(button, BM_SETSTYLE, wanted | BS_NOTIFY, TRUE);
    }
  }
}

void Win32Window::cmdProcess_Click() {
  form_.cmdProcess_Click();
  if (frmMain_ == nullptr) return;
  AfterProcessAction();
}

void Win32Window::AfterProcessAction() {
  if (form_.job_active()) {
    // A cancel handled inside the job's yield: the job still finishes its batch below
    // this call, so no new start may be clicked until it has returned.
    EnableWindow(cmdProcess_, FALSE);
    return;
  }
  EnableWindow(cmdProcess_, TRUE);
  if (form_.close_pending()) {
    PostMessageW(frmMain_, WM_CLOSE, 0, 0);
  } else {
    FocusProcessButton();
  }
}

void Win32Window::cmdViewLog_Click() {
  std::wstring program(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        GetModuleFileNameW(nullptr, program.data(), static_cast<DWORD>(program.size()));
    if (length < program.size()) {
      program.resize(length);
      break;
    }
    program.resize(program.size() * 2);
  }
  form_.cmdViewLog_Click(Utf8FromWide(program.substr(0, program.find_last_of(L"\\/") + 1)));
}

void Win32Window::cmdExit_Click() { PostMessageW(frmMain_, WM_CLOSE, 0, 0); }

void Win32Window::SetStatusText(const std::string& text) {
  status_text_ = text;
  // Every other text marks a step of the job or its end and shows at once.
  if (!IsErrorCountStatus(text) || StatusUpdateDue()) {
    ShowStatus();
    return;
  }
  if (!status_pending_ && frmMain_ != nullptr) {
    SetTimer(frmMain_, kStatusTimer, static_cast<UINT>(kRepaintInterval.count()), nullptr);
  }
  status_pending_ = true;
}

bool Win32Window::StatusUpdateDue() const {
  return std::chrono::steady_clock::now() - last_status_update_ >= kRepaintInterval;
}

void Win32Window::ShowStatus() {
  if (status_pending_ && frmMain_ != nullptr) KillTimer(frmMain_, kStatusTimer);
  status_pending_ = false;
  // The label is drawn again only when its text changes.
  if (status_text_ != shown_status_) {
    std::wstring wide_text = WideFromUtf8(status_text_);
    SetWindowTextW(lblProgressMsg_, wide_text.c_str());
    TOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    tool.hwnd = frmMain_;
    tool.uId = reinterpret_cast<UINT_PTR>(lblProgressMsg_);
    tool.lpszText = wide_text.data();
    SendMessageW(tooltips_, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
    shown_status_ = status_text_;
  }
  last_status_update_ = std::chrono::steady_clock::now();
}

void Win32Window::SetProgressMaximum(std::int64_t maximum) {
  progress_maximum_ = std::max<std::int64_t>(maximum, 0);
  progress_shift_ = ProgressShift(progress_maximum_);
  SendMessageW(barProgress_, PBM_SETRANGE32, 0,
               static_cast<LPARAM>(progress_maximum_ >> progress_shift_));
}

void Win32Window::SetProgressValue(std::int64_t value) {
  const std::int64_t clamped = std::clamp<std::int64_t>(value, 0, progress_maximum_);
  const auto position = static_cast<WPARAM>(clamped >> progress_shift_);
  // The bar is drawn again only when it moves.
  if (static_cast<WPARAM>(SendMessageW(barProgress_, PBM_GETPOS, 0, 0)) != position) {
    SendMessageW(barProgress_, PBM_SETPOS, position, 0);
  }
}

void Win32Window::ProcessPendingEvents() {
  if (status_pending_ && StatusUpdateDue()) ShowStatus();
  MSG message;
  while (frmMain_ != nullptr && PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      // For the message loop that runs once the job has returned.
      PostQuitMessage(static_cast<int>(message.wParam));
      return;
    }
    if (!IsDialogMessageW(frmMain_, &message)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
}

void Win32Window::Repaint() {
  const auto now = std::chrono::steady_clock::now();
  if (frmMain_ == nullptr || now - last_repaint_ < kRepaintInterval) return;
  last_repaint_ = now;
  // Paints now what has changed (the status line, the bar), and nothing else: a whole
  // window drawn again shows each control blank for a moment.
  RedrawWindow(frmMain_, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
}

bool Win32Window::Version3Option() const {
  return SendMessageW(chkVer2_, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

bool Win32Window::EncryptOption() const {
  return SendMessageW(chkEncrypt_, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void Win32Window::ShowMessage(const std::string& text, MessageIcon icon) {
  MessageBoxW(frmMain_, WideFromUtf8(text).c_str(), WideFromUtf8(kApplicationTitle).c_str(),
              MB_OK | (icon == MessageIcon::kExclamation ? MB_ICONEXCLAMATION : 0));
}

void Win32Window::WaitingStarted() {
  RECT own;
  if (frmMain_ == nullptr || !GetWindowRect(frmMain_, &own)) return;
  const int step = GetSystemMetrics(SM_CYCAPTION) + GetSystemMetrics(SM_CYFRAME);
  RECT work{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  // Another Corvane window (another process's) at this window's place?
  auto taken = [this](const RECT& place) {
    for (HWND other = FindWindowExW(nullptr, nullptr, kWindowClass, nullptr); other != nullptr;
         other = FindWindowExW(nullptr, other, kWindowClass, nullptr)) {
      RECT rect;
      if (other != frmMain_ && IsWindowVisible(other) && GetWindowRect(other, &rect) &&
          rect.left == place.left && rect.top == place.top) {
        return true;
      }
    }
    return false;
  };
  RECT place = own;
  for (int tries = 0; tries < 16 && taken(place); ++tries) {
    OffsetRect(&place, step, step);
    // Back to the work area's corner rather than off the screen.
    if (place.right > work.right || place.bottom > work.bottom) {
      OffsetRect(&place, work.left - place.left, work.top - place.top);
    }
  }
  if (place.left != own.left || place.top != own.top) {
    SetWindowPos(frmMain_, nullptr, place.left, place.top, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

void Win32Window::ShowClosingMessage(const std::string& text) {
  // A thread timer: the box's own message loop runs it.
  const UINT_PTR timer = SetTimer(nullptr, 0, static_cast<UINT>(kClosingMessageSeconds * 1000),
                                  &ConfirmClosingMessage);
  MessageBoxW(frmMain_, WideFromUtf8(text).c_str(), WideFromUtf8(kApplicationTitle).c_str(),
              MB_OK | MB_ICONINFORMATION);
  KillTimer(nullptr, timer);
}

void Win32Window::AnnounceStatus() {
  if (frmMain_ == nullptr) return;
  if (status_pending_) ShowStatus();
  NotifyWinEvent(EVENT_OBJECT_NAMECHANGE, lblProgressMsg_, OBJID_CLIENT, CHILDID_SELF);
}

void Win32Window::SetProcessCaption(const std::string& caption) {
  SetWindowTextW(cmdProcess_, WideFromUtf8(caption).c_str());
}

void Win32Window::SetVersion3Option(bool checked) {
  SendMessageW(chkVer2_, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

void Win32Window::SetJobControlsEnabled(bool enabled) {
  for (HWND control : {cmdExit_, cmdViewLog_, chkEncrypt_, chkVer2_, fraOptions_}) {
    EnableWindow(control, enabled ? TRUE : FALSE);
  }
}

void Win32Window::SetBusyPointer(bool busy) {
  busy_ = busy;
  POINT cursor;
  if (GetCursorPos(&cursor) && WindowFromPoint(cursor) != nullptr) {
    SetCursor(LoadCursorW(nullptr, MAKEINTRESOURCEW(busy ? 32650 : 32512)));
  }
}

void Win32Window::FocusProcessButton() {
  if (frmMain_ == nullptr) return;
  saved_focus_ = cmdProcess_;
  // An inactive window gets it back when it is activated; taking it now would
  // activate the window over the one the user works in.
  if (GetActiveWindow() == frmMain_) SetFocus(cmdProcess_);
}

std::string Win32Window::SelectDatabaseFile() {
  std::vector<wchar_t> name(32768, L'\0');
  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = frmMain_;
  dialog.lpstrFilter =
      L"Database Files (*.txt, *.csv, *.xlsx, *.ods)\0*.txt;*.csv;*.xlsx;*.ods\0All Files "
      L"(*.*)\0*.*\0";
  dialog.nFilterIndex = 1;
  dialog.lpstrFile = name.data();
  dialog.nMaxFile = static_cast<DWORD>(name.size());
  dialog.lpstrTitle = L"Select Database File";
  dialog.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY;
  // A cancel and any other failure of the dialog leave the name as it was: empty.
  GetOpenFileNameW(&dialog);
  return Utf8FromWide(name.data());
}

bool Win32Window::StartLogViewer(const std::string& path) { return StartViewer(path); }

}  // namespace corvane
