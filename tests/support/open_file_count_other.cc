// OpenFileCount where the system gives no list of a process's open files.
#include "tests/support/temp_folder.h"

namespace corvane::test_support {

int OpenFileCount() { return -1; }

}  // namespace corvane::test_support
