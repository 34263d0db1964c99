/* Loads Lockweave.dll by name, looks encipher up and checks it against published XTEA
   results (block and key as 32-bit words). Prints one line per vector; exit 0 when all
   agree. */
#include <stdio.h>
#include <windows.h>

typedef void(WINAPI* EncipherFunction)(unsigned int* block, const unsigned int* key);

int main(void) {
  static const struct {
    unsigned int key[4], plain[2], cipher[2];
  } vectors[] = {
      {{0, 0, 0, 0}, {0, 0}, {0xDEE9D4D8, 0xF7131ED9}},
      {{0x00010203, 0x04050607, 0x08090A0B, 0x0C0D0E0F},
       {0x41424344, 0x45464748},
       {0x497DF3D0, 0x72612CB5}},
      {{0x00010203, 0x04050607, 0x08090A0B, 0x0C0D0E0F},
       {0x41414141, 0x41414141},
       {0xE78F2D13, 0x744341D8}},
  };
  HMODULE library = LoadLibraryA("Lockweave.dll");
  if (library == NULL) {
    printf("cannot load Lockweave.dll: error %lu\n", GetLastError());
    return 1;
  }
  EncipherFunction encipher = (EncipherFunction)(void*)GetProcAddress(library, "encipher");
  if (encipher == NULL) {
    printf("Lockweave.dll has no export named encipher\n");
    return 1;
  }
  int failures = 0;
  for (size_t i = 0; i < sizeof vectors / sizeof vectors[0]; ++i) {
    unsigned int block[2] = {vectors[i].plain[0], vectors[i].plain[1]};
    encipher(block, vectors[i].key);
    const int ok = block[0] == vectors[i].cipher[0] && block[1] == vectors[i].cipher[1];
    failures += !ok;
    printf("%s %08X %08X -> %08X %08X\n", ok ? "ok" : "WRONG", vectors[i].plain[0],
           vectors[i].plain[1], block[0], block[1]);
  }
  FreeLibrary(library);
  return failures == 0 ? 0 : 1;
}
