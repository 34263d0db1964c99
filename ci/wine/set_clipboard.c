/* Puts its one argument on the clipboard as Unicode text, for a script to paste it
   (Ctrl+V) where a user would type it: set_clipboard TEXT. Exit 0 on success. */
#include <string.h>
#include <wchar.h>
#include <windows.h>

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) return 2;
  const size_t size = (wcslen(argv[1]) + 1) * sizeof(wchar_t);
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, size);
  if (memory == NULL) return 1;
  memcpy(GlobalLock(memory), argv[1], size);
  GlobalUnlock(memory);
  if (!OpenClipboard(NULL)) return 1;
  EmptyClipboard();
  const int ok = SetClipboardData(CF_UNICODETEXT, memory) != NULL;
  CloseClipboard();
  return ok ? 0 : 1;
}
