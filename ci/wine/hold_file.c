/* Holds a file open without sharing it, as a program that locks the file it shows or
   syncs does: hold_file PATH READY SECONDS [RELEASE]. Opens PATH (which must exist)
   with no sharing at all, then creates the file READY, and closes PATH after SECONDS
   or as soon as the file RELEASE exists. Exit 0, or 1 when PATH cannot be opened. */
#include <stdio.h>
#include <wchar.h>
#include <windows.h>

int wmain(int argc, wchar_t** argv) {
  if (argc < 4) {
    fprintf(stderr, "usage: hold_file PATH READY SECONDS [RELEASE]\n");
    return 2;
  }
  HANDLE held = CreateFileW(argv[1], GENERIC_READ | GENERIC_WRITE, 0, NULL, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, NULL);
  if (held == INVALID_HANDLE_VALUE) {
    fprintf(stderr, "hold_file: cannot open the file: error %lu\n", GetLastError());
    return 1;
  }
  HANDLE ready =
      CreateFileW(argv[2], GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
  if (ready != INVALID_HANDLE_VALUE) CloseHandle(ready);
  const DWORD end = GetTickCount() + (DWORD)(_wtof(argv[3]) * 1000);
  while ((LONG)(end - GetTickCount()) > 0) {
    if (argc > 4 && GetFileAttributesW(argv[4]) != INVALID_FILE_ATTRIBUTES) break;
    Sleep(20);
  }
  CloseHandle(held);
  return 0;
}
