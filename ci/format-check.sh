#!/usr/bin/env bash
# Fails when a C++ file of the tree is not as clang-format (.clang-format at the root)
# makes it, naming each such file.
set -euo pipefail
cd "$(dirname "$0")/.."

status=0
while IFS= read -r -d '' file; do
  if ! clang-format --dry-run --Werror "$file" >/dev/null 2>&1; then
    echo "not clang-format clean: $file (run: clang-format -i $file)" >&2
    status=1
  fi
done < <(git ls-files -z -- '*.cc' '*.h' '*.cpp' '*.hpp')
exit "$status"
