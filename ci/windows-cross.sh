#!/usr/bin/env bash
# Cross-builds Lockweave.dll, corvane-cli.exe, corvane-db.exe and corvane.exe for 32-bit
# Windows with MinGW-w64, checks the DLL's exports, calling convention, version and
# imports, the programs' icons, the SSE2 line scans of corvane-cli.exe and
# corvane-db.exe's version resource, and packs the
# win32 zip. (No 32-bit program can run on these machines: ci/windows-wine.sh runs the
# 64-bit build.)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${CORVANE_WIN32_BUILD_DIR:-${root}/build-win32}"
jobs="${CORVANE_JOBS:-2}"
triplet=i686-w64-mingw32
version="$(sed -nE 's/^project\(Corvane VERSION ([0-9.]+).*/\1/p' "${root}/CMakeLists.txt")"
objdump="${triplet}-objdump"
windres="${triplet}-windres"

failures=0
pass() { echo "  ok: $*"; }
fail() {
  echo "  FAILED: $*" >&2
  failures=$((failures + 1))
}

# The compilers, zlib for MinGW and the deb-src entry from which the build makes expat
# and minizip (scripts/mingw-deps.sh).
"${root}/scripts/install-deps.sh" windows

for tool in "${triplet}-g++-posix" "${objdump}" "${windres}" cmake ninja; do
  if ! command -v "${tool}" >/dev/null; then
    echo "missing ${tool}: install g++-mingw-w64-i686 binutils-mingw-w64-i686 cmake ninja-build" >&2
    exit 1
  fi
done

echo "== configure ${build}"
cmake -S "${root}" -B "${build}" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="${root}/cmake/mingw-i686.cmake" \
  -DCMAKE_BUILD_TYPE=Release \
  -DCORVANE_BUILD_TESTS=OFF

# The DLL first, so that its checks run even when the program fails to build.
echo "== build lockweave"
ninja -C "${build}" -j "${jobs}" lockweave

dll="${build}/cipher/Lockweave.dll"
[[ -f "${dll}" ]] || { echo "no ${dll}" >&2; exit 1; }
headers="$("${objdump}" -p "${dll}")"

echo "== checks of ${dll}"

# Export names: the lines after "[Ordinal/Name Pointer] Table" up to the blank line.
exports="$(awk '/^\[Ordinal\/Name Pointer\] Table/ {on = 1; next} on && NF == 0 {exit}
                 on {print $NF}' <<<"${headers}")"
echo "  export names: $(tr '\n' ' ' <<<"${exports}")"
if [[ "${exports}" == "encipher" ]]; then
  pass "the export table holds exactly one name, encipher"
else
  fail "the export table must hold exactly the name encipher"
fi

# The exported function must return with ret $0x8: the callee removes its 8 bytes of
# arguments (32-bit standard call). Disassemble from the export's address to its
# first return.
image_base=$(awk '$1 == "ImageBase" {print $2; exit}' <<<"${headers}")
export_rva=$(awk '/^Export Address Table -- Ordinal Base/ {getline; print $(NF - 2); exit}' \
  <<<"${headers}")
if [[ -z "${image_base}" || -z "${export_rva}" ]]; then
  fail "cannot find the image base or the export's address"
else
  start=$((0x${image_base} + 0x${export_rva}))
  first_ret="$("${objdump}" -d --start-address="${start}" --stop-address=$((start + 4096)) \
    "${dll}" | grep -m1 -E '\sret[lw]?(\s|$)' || true)"
  printf '  encipher at 0x%x, first return: %s\n' "${start}" "$(sed 's/\s\+/ /g' <<<"${first_ret}")"
  if grep -qE 'ret[lw]?\s+\$0x8$' <<<"${first_ret}"; then
    pass "encipher returns with ret \$0x8"
  else
    fail "encipher must return with ret \$0x8"
  fi
fi

# Version resource: file and product version 1.0.0.1 and the library's description.
resource="$("${windres}" -i "${dll}" -O rc)"
for line in 'FILEVERSION 1, 0, 0, 1' 'PRODUCTVERSION 1, 0, 0, 1' \
  'VALUE "FileDescription", "Lockweave Dynamic Link Library"' \
  'VALUE "ProductName", "Lockweave Dynamic Link Library"' \
  'VALUE "FileVersion", "1.0.0.1"' 'VALUE "ProductVersion", "1.0.0.1"'; do
  if grep -qF "${line}" <<<"${resource}"; then
    pass "version resource: ${line}"
  else
    fail "version resource lacks: ${line}"
  fi
done

# The entry point turns off per-thread notices.
if grep -q 'DisableThreadLibraryCalls' <<<"${headers}"; then
  pass "imports DisableThreadLibraryCalls"
else
  fail "does not import DisableThreadLibraryCalls"
fi

# The MinGW run time is linked in statically: no libgcc, libstdc++ or winpthread DLL.
check_imports() {
  local file="$1" imports
  imports="$("${objdump}" -p "${file}" | awk '/DLL Name:/ {print $3}' | sort -u)"
  echo "  $(basename "${file}") imports: $(tr '\n' ' ' <<<"${imports}")"
  if grep -qiE '^lib(gcc|stdc\+\+|winpthread)' <<<"${imports}"; then
    fail "$(basename "${file}") needs a MinGW run-time DLL"
  else
    pass "$(basename "${file}") needs no MinGW run-time DLL"
  fi
}
check_imports "${dll}"

program_targets=(corvane_platform corvane_layout corvane_builders corvane_inspector corvane_records
  corvane_job corvane-cli corvane-db corvane)
echo "== build ${program_targets[*]}"
if ninja -C "${build}" -j "${jobs}" "${program_targets[@]}"; then
  pass "built ${program_targets[*]} for Windows"
  for program in "${build}/program/console/corvane-cli.exe" "${build}/program/window/corvane.exe"; do
    echo "== checks of ${program}"
    check_imports "${program}"
    if "${windres}" -i "${program}" -O rc | grep 'RT_GROUP_ICON' >/dev/null; then
      pass "$(basename "${program}") carries the program's icon"
    else
      fail "$(basename "${program}") has no icon resource"
    fi
  done
  # The line scans in their SSE2 form (pmovmskb finds a byte's place in 16 at once);
  # only a CORVANE_NO_SIMD build runs the portable one.
  cli_exe="${build}/program/console/corvane-cli.exe"
  sse2_scans=$("${objdump}" -d --no-show-raw-insn "${cli_exe}" | grep -c 'pmovmskb' || true)
  if ((sse2_scans > 0)); then
    pass "corvane-cli.exe runs the SSE2 scans (${sse2_scans} pmovmskb)"
  else
    fail "corvane-cli.exe has no SSE2 scan (no pmovmskb)"
  fi
  db_exe="${build}/program/console/corvane-db.exe"
  echo "== checks of ${db_exe}"
  check_imports "${db_exe}"
  db_resource="$("${windres}" -i "${db_exe}" -O rc)"
  for line in 'RT_GROUP_ICON' "VALUE \"FileVersion\", \"${version}\"" \
    "VALUE \"ProductVersion\", \"${version}\"" 'VALUE "OriginalFilename", "corvane-db.exe"'; do
    if grep -qF "${line}" <<<"${db_resource}"; then
      pass "corvane-db.exe resource: ${line}"
    else
      fail "corvane-db.exe resource lacks: ${line}"
    fi
  done
  if (cd "${build}" && cpack -G ZIP >/dev/null) && ls "${build}"/corvane-*-win32.zip >/dev/null 2>&1; then
    zip="$(ls "${build}"/corvane-*-win32.zip)"
    pass "$(basename "${zip}")"
    if unzip -l "${zip}" | grep 'corvane-db\.exe$' >/dev/null; then
      pass "$(basename "${zip}") holds corvane-db.exe"
    else
      fail "$(basename "${zip}") lacks corvane-db.exe"
    fi
  else
    fail "packing the win32 zip"
  fi
else
  fail "building ${program_targets[*]} for Windows"
fi

if ((failures > 0)); then
  echo "windows-cross: ${failures} check(s) failed" >&2
  exit 1
fi
echo "windows-cross: all checks passed"
