/* Runs a command in a console of its own and writes what that console shows once the
   command is over, as UTF-8, one line of the screen a line (trailing blanks dropped):
   what a user reads in the console window. console_run OUTPUT COMMAND-LINE; exits
   with the command's exit status. An escape code the console did not take shows here
   as its characters (ESC, "["...). */
#include <stdio.h>
#include <stdlib.h>
#include <wchar.h>
#include <windows.h>

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: console_run OUTPUT COMMAND-LINE\n");
    return 2;
  }
  FreeConsole();
  if (!AllocConsole()) {
    fprintf(stderr, "console_run: no console: error %lu\n", GetLastError());
    return 2;
  }
  SECURITY_ATTRIBUTES inherited = {sizeof inherited, NULL, TRUE};
  HANDLE output =
      CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  &inherited, OPEN_EXISTING, 0, NULL);
  HANDLE input =
      CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  &inherited, OPEN_EXISTING, 0, NULL);
  STARTUPINFOW startup = {sizeof startup};
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input;
  startup.hStdOutput = output;
  startup.hStdError = output;
  PROCESS_INFORMATION process;
  /* The command line as it was given: everything after the output file's argument. */
  wchar_t* command = wcsstr(GetCommandLineW(), argv[2]);
  if (command == NULL ||
      !CreateProcessW(NULL, command, NULL, NULL, TRUE, 0, NULL, NULL, &startup, &process)) {
    fprintf(stderr, "console_run: cannot start the command: error %lu\n", GetLastError());
    return 2;
  }
  WaitForSingleObject(process.hProcess, 600000);
  DWORD status = 2;
  GetExitCodeProcess(process.hProcess, &status);

  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(output, &info)) {
    fprintf(stderr, "console_run: cannot read the console: error %lu\n", GetLastError());
    return 2;
  }
  FILE* file = _wfopen(argv[1], L"wb");
  if (file == NULL) return 2;
  const int width = info.dwSize.X;
  wchar_t* line = malloc(sizeof(wchar_t) * (size_t)width);
  char* bytes = malloc((size_t)width * 4 + 1);
  for (SHORT row = 0; row <= info.dwCursorPosition.Y; ++row) {
    DWORD read = 0;
    COORD at = {0, row};
    ReadConsoleOutputCharacterW(output, line, (DWORD)width, at, &read);
    while (read > 0 && line[read - 1] == L' ') --read;
    const int length =
        WideCharToMultiByte(CP_UTF8, 0, line, (int)read, bytes, width * 4, NULL, NULL);
    fwrite(bytes, 1, (size_t)length, file);
    fputc('\n', file);
  }
  fclose(file);
  return (int)status;
}
