/* Holds a file open as another program would (a virus scanner, a sync client, a log
   viewer, a job on another computer): the wine checks and the Windows tests start it.

     hold_file [--share SHARING] [--lock] PATH READY SECONDS [RELEASE]

   Opens PATH (which must exist) for reading and writing, shared as SHARING says: any of
   the letters r, w and d (reading, writing, deletion by others), or "-" for no sharing
   at all (the default). With --lock it also locks the file's first byte (LockFileEx,
   exclusive), as the job's folder lock does. Then it creates the file READY and keeps
   the file until SECONDS have passed or the file RELEASE exists, and closes it. Exit
   0; 1 when PATH cannot be opened or locked. */
#include <stdio.h>
#include <wchar.h>
#include <windows.h>

int wmain(int argc, wchar_t** argv) {
  DWORD sharing = 0;
  int lock = 0;
  int first = 1;
  for (; first < argc && wcsncmp(argv[first], L"--", 2) == 0; ++first) {
    if (wcscmp(argv[first], L"--lock") == 0) {
      lock = 1;
    } else if (wcscmp(argv[first], L"--share") == 0 && first + 1 < argc) {
      const wchar_t* letters = argv[++first];
      if (wcschr(letters, L'r') != NULL) sharing |= FILE_SHARE_READ;
      if (wcschr(letters, L'w') != NULL) sharing |= FILE_SHARE_WRITE;
      if (wcschr(letters, L'd') != NULL) sharing |= FILE_SHARE_DELETE;
    } else {
      first = argc;
    }
  }
  if (argc - first < 3) {
    fprintf(stderr, "usage: hold_file [--share SHARING] [--lock] PATH READY SECONDS [RELEASE]\n");
    return 2;
  }
  wchar_t** rest = argv + first;
  HANDLE held = CreateFileW(rest[0], GENERIC_READ | GENERIC_WRITE, sharing, NULL, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, NULL);
  if (held == INVALID_HANDLE_VALUE) {
    fprintf(stderr, "hold_file: cannot open the file: error %lu\n", GetLastError());
    return 1;
  }
  if (lock) {
    OVERLAPPED at = {0};
    if (!LockFileEx(held, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
      fprintf(stderr, "hold_file: cannot lock the file: error %lu\n", GetLastError());
      return 1;
    }
  }
  HANDLE ready =
      CreateFileW(rest[1], GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
  if (ready != INVALID_HANDLE_VALUE) CloseHandle(ready);
  const DWORD end = GetTickCount() + (DWORD)(_wtof(rest[2]) * 1000);
  while ((LONG)(end - GetTickCount()) > 0) {
    if (argc - first > 3 && GetFileAttributesW(rest[3]) != INVALID_FILE_ATTRIBUTES) break;
    Sleep(10);
  }
  CloseHandle(held);
  return 0;
}
