/* Looks at a window of another program as a screen reader or a user would, for
 * ci/windows-wine.sh:
 *   window_probe walk CAPTION   every control of the top-level window titled CAPTION
 *                               through MSAA (AccessibleObjectFromWindow): one line
 *                               "role<TAB>state<TAB>name" each; exit status 1 when a
 *                               visible control that can take the focus has no name,
 *                               or a control has no MSAA object at all;
 *   window_probe focus CAPTION  the text of the control that has the keyboard focus in
 *                               that window's thread (what an edit box holds), or
 *                               "(none)";
 *   window_probe text CAPTION   the texts of the static controls of the dialog box
 *                               (a message box) titled CAPTION.
 * Each waits up to 55 s for its window (a loaded machine starts wine slowly); exit
 * status 2 when there is none. */
#include <windows.h>
/* The IIDs defined here: the import library would give a thunk for IID_IAccessible. */
#include <initguid.h>
#include <oleacc.h>
#include <stdio.h>
#include <wchar.h>

static void PrintUtf8(const wchar_t* text) {
  char bytes[4096];
  int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, bytes, sizeof bytes, NULL, NULL);
  if (length > 0) fwrite(bytes, 1, (size_t)(length - 1), stdout);
}

static HWND WaitForWindow(const wchar_t* window_class, const wchar_t* caption) {
  for (int i = 0; i < 550; ++i) {
    HWND window = FindWindowW(window_class, caption);
    if (window != NULL) return window;
    Sleep(100);
  }
  return NULL;
}

static int unnamed_focusable = 0;

static BOOL CALLBACK WalkControl(HWND control, LPARAM unused) {
  (void)unused;
  IAccessible* object = NULL;
  HRESULT found =
      AccessibleObjectFromWindow(control, (DWORD)OBJID_CLIENT, &IID_IAccessible, (void**)&object);
  if (FAILED(found) || object == NULL) {
    /* A control that a screen reader cannot reach at all. */
    printf("-1\t0x%lx\t\n", (unsigned long)found);
    ++unnamed_focusable;
    return TRUE;
  }
  VARIANT self;
  VariantInit(&self);
  self.vt = VT_I4;
  self.lVal = CHILDID_SELF;
  BSTR name = NULL;
  VARIANT role, state;
  VariantInit(&role);
  VariantInit(&state);
  HRESULT named = object->lpVtbl->get_accName(object, self, &name);
  object->lpVtbl->get_accRole(object, self, &role);
  object->lpVtbl->get_accState(object, self, &state);
  long role_value = role.vt == VT_I4 ? role.lVal : -1;
  long state_value = state.vt == VT_I4 ? state.lVal : 0;
  int has_name = named == S_OK && name != NULL && SysStringLen(name) > 0;
  printf("%ld\t0x%lx\t", role_value, (unsigned long)state_value);
  if (has_name) PrintUtf8(name);
  printf("\n");
  if (!has_name && (state_value & STATE_SYSTEM_FOCUSABLE) &&
      !(state_value & STATE_SYSTEM_INVISIBLE)) {
    ++unnamed_focusable;
  }
  if (name != NULL) SysFreeString(name);
  object->lpVtbl->Release(object);
  return TRUE;
}

static BOOL CALLBACK PrintStaticText(HWND control, LPARAM unused) {
  (void)unused;
  wchar_t window_class[32] = L"";
  GetClassNameW(control, window_class, 32);
  if (_wcsicmp(window_class, L"Static") != 0) return TRUE;
  wchar_t text[2048] = L"";
  GetWindowTextW(control, text, 2048);
  if (text[0] != L'\0') {
    PrintUtf8(text);
    printf("\n");
  }
  return TRUE;
}

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: window_probe walk|focus|text CAPTION\n");
    return 64;
  }
  const wchar_t* mode = argv[1];
  if (wcscmp(mode, L"text") == 0) {
    HWND box = WaitForWindow(L"#32770", argv[2]);
    if (box == NULL) return 2;
    EnumChildWindows(box, PrintStaticText, 0);
    return 0;
  }
  HWND window = WaitForWindow(NULL, argv[2]);
  if (window == NULL) return 2;
  if (wcscmp(mode, L"focus") == 0) {
    GUITHREADINFO info;
    info.cbSize = sizeof info;
    if (!GetGUIThreadInfo(GetWindowThreadProcessId(window, NULL), &info) ||
        info.hwndFocus == NULL) {
      printf("(none)\n");
      return 0;
    }
    /* WM_GETTEXT, not GetWindowTextW: of another program's window that gives the
       text it was made with, not what an edit box holds now. */
    wchar_t text[1024] = L"";
    DWORD_PTR copied = 0;
    if (!SendMessageTimeoutW(info.hwndFocus, WM_GETTEXT, 1024, (LPARAM)text, SMTO_ABORTIFHUNG,
                             10000, &copied)) {
      text[0] = L'\0';
    }
    PrintUtf8(text);
    printf("\n");
    return 0;
  }
  CoInitialize(NULL);
  EnumChildWindows(window, WalkControl, 0);
  CoUninitialize();
  return unnamed_focusable > 0 ? 1 : 0;
}
