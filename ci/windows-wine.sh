#!/usr/bin/env bash
# Builds corvane.exe, corvane-cli.exe and Lockweave.dll for 64-bit Windows with MinGW-w64
# and runs them under wine64 on a virtual X server (Xvfb with openbox):
#   - the toolkit-free unit tests, built for Windows with GoogleTest from Debian's
#     sources, pass;
#   - corvane-cli.exe compiles a set of fixtures to the same BARCODES.DAT and ERRORS.LOG
#     (time stamps and the path masked) as the Linux build, with the same exit status;
#   - corvane.exe opens its window and closes on Alt+X; compiles a file given on its
#     command line; Alt+C during a long command-line job cancels it and keeps the
#     previous database; a screenshot is left in the build folder;
#   - Lockweave.dll is loaded by name and gives the published XTEA results.
# The packages and the installer are checked by ci/windows-installer.sh.
# Needs: wine64 (no i386 architecture), xvfb, openbox, xdotool, imagemagick, nsis and the
# x86_64 MinGW-w64 compilers; scripts/install-deps.sh windows installs them.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${CORVANE_WIN64_BUILD_DIR:-${root}/build-win64}"
linux_build="${CORVANE_LINUX_BUILD_DIR:-${root}/build/wine-reference}"
jobs="${CORVANE_JOBS:-2}"

failures=0
pass() { echo "  ok: $*"; }
fail() {
  echo "  FAILED: $*" >&2
  failures=$((failures + 1))
}

"${root}/scripts/install-deps.sh" windows

echo "== build for 64-bit Windows in ${build}"
cmake -S "${root}" -B "${build}" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="${root}/cmake/mingw-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DCORVANE_BUILD_TESTS=OFF >/dev/null
ninja -C "${build}" -j "${jobs}"
echo "== build the Linux reference corvane-cli in ${linux_build}"
cmake -S "${root}" -B "${linux_build}" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCORVANE_BUILD_TESTS=OFF -DCORVANE_BUILD_WINDOW=OFF >/dev/null
ninja -C "${linux_build}" -j "${jobs}" corvane-cli

cli_exe="${build}/program/console/corvane-cli.exe"
gui_exe="${build}/program/window/corvane.exe"
dll="${build}/cipher/Lockweave.dll"
linux_cli="${linux_build}/program/console/corvane-cli"

work="$(mktemp -d /tmp/corvane-wine.XXXXXX)"
export WINEPREFIX="${work}/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
display=":$((90 + RANDOM % 100))"
cleanup() {
  wineserver -k 2>/dev/null || true
  [[ -n "${xvfb_pid:-}" ]] && kill "${xvfb_pid}" 2>/dev/null
  rm -rf "${work}"
}
trap cleanup EXIT
Xvfb "${display}" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
export DISPLAY="${display}"
sleep 1
openbox >/dev/null 2>&1 &
echo "== wine prefix"
wineboot -i >/dev/null 2>&1 || true

# The Windows path of a Linux path: wine maps the root to drive Z.
winpath() { printf 'Z:%s' "${1//\//\\}"; }

# Runs a command with a time limit; prints its exit status.
status_of() {
  local rc=0
  timeout 120 "$@" >/dev/null 2>&1 || rc=$?
  echo "${rc}"
}

mask_log() { sed -E 's/^File: .*/File: PATH/; s/ at .*\.\r$/ at TIME.\r/' "$1"; }

# The window's caption, from the project's version in CMake.
version="$(sed -nE 's/^project\(Corvane VERSION ([0-9.]+).*/\1/p' "${root}/CMakeLists.txt")"
caption="Corvane Diru ${version}"

# Waits for the window titled ${caption}; prints its id.
find_window() {
  timeout 60 xdotool search --sync --name "^${caption//./\\.}\$" 2>/dev/null | head -n 1
}
# Presses key in the window ${window}. Where that window has gone in the meantime
# (xdotool then fails with BadWindow), the window titled ${caption} is looked up again
# and pressed once more; whether the key took effect is for the caller to check.
send_key() {
  local key="$1"
  xdotool key --window "${window}" "${key}" 2>/dev/null && return 0
  window="$(find_window)"
  if [[ -n "${window}" ]]; then xdotool key --window "${window}" "${key}" 2>/dev/null || true; fi
}
# Waits up to 60 s for a background process of this shell to end; sets ended to its
# exit status, or to "running". (Not in a subshell: only this shell can wait for it.)
wait_for() {
  local pid="$1"
  ended=running
  for _ in $(seq 600); do
    if ! kill -0 "${pid}" 2>/dev/null; then
      ended=0
      wait "${pid}" || ended=$?
      return
    fi
    sleep 0.1
  done
}

echo "== unit tests (platform, database, records, job) under wine"
tests_build="${build}-tests"
cmake -S "${root}" -B "${tests_build}" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="${root}/cmake/mingw-x86_64.cmake" -DCMAKE_BUILD_TYPE=Release \
  -DCORVANE_BUILD_TESTS=ON -DCORVANE_BUILD_WINDOW=OFF -DCMAKE_CROSSCOMPILING_EMULATOR=wine >/dev/null
ninja -C "${tests_build}" -j "${jobs}"
if ctest --test-dir "${tests_build}" --output-on-failure; then
  pass "the unit tests pass under wine"
else
  fail "unit tests under wine"
fi

echo "== corvane-cli.exe against the Linux build"
make_fixtures() {
  local dir="$1"
  mkdir -p "${dir}/products" "${dir}/products-v1" "${dir}/rejections" "${dir}/utf8" \
    "${dir}/lf-ends" "${dir}/cr-ends" "${dir}/with spaces/and more" "${dir}/empty"
  cp "${root}/examples/products.txt" "${dir}/products/db.txt"
  cp "${root}/examples/products.txt" "${dir}/products-v1/db.txt"
  printf '12;Tea\r\n;Lead semicolon\r\n12a;Tea\r\n99999999999999999999;Big\r\n13;\r\nTab\there;x\r\n\r\n5"x7";Frame\r\n14;Coffee 1/2 kg\r\n' \
    >"${dir}/rejections/db.txt"
  printf '\xef\xbb\xbf4006381333931;Cr\xc3\xa8me br\xc3\xbbl\xc3\xa9e \xe2\x80\x93 100\xc2\xb0;Caf\xc3\xa9\r\n42;\xe2\x80\x9cQuoted\xe2\x80\x9d \xe2\x80\xa6\r\n' \
    >"${dir}/utf8/db.txt"
  printf '12;Tea\n13;Milk\n' >"${dir}/lf-ends/db.txt"
  printf '12;Tea\r13;Milk;Dairy\r14;Sugar\r' >"${dir}/cr-ends/db.txt"
  cp "${root}/examples/products.txt" "${dir}/with spaces/and more/my db.txt"
  : >"${dir}/empty/db.txt"
}
make_fixtures "${work}/linux"
make_fixtures "${work}/win"
fixtures=("products/db.txt|/3" "products-v1/db.txt|/1" "rejections/db.txt|-3"
  "rejections/db.txt|-1" "utf8/db.txt|" "lf-ends/db.txt|" "cr-ends/db.txt|/1"
  "with spaces/and more/my db.txt|" "empty/db.txt|/3")
for fixture in "${fixtures[@]}"; do
  file="${fixture%%|*}"
  switch=("${fixture#*|}")
  [[ -z "${switch[0]}" ]] && switch=()
  fixture="${file} ${switch[*]}"
  for side in linux win; do
    printf 'previous\r' >"${work}/${side}/$(dirname "${file}")/BARCODES.DAT"
  done
  linux_rc=$(status_of "${linux_cli}" "${work}/linux/${file}" "${switch[@]}")
  win_rc=$(status_of wine "${cli_exe}" "$(winpath "${work}/win/${file}")" "${switch[@]}")
  folder="$(dirname "${file}")"
  if [[ "${linux_rc}" != "${win_rc}" ]]; then
    fail "${fixture}: exit status ${win_rc} under wine, ${linux_rc} on Linux"
  elif ! cmp -s "${work}/linux/${folder}/BARCODES.DAT" "${work}/win/${folder}/BARCODES.DAT"; then
    fail "${fixture}: BARCODES.DAT differs"
  elif ! cmp -s <(mask_log "${work}/linux/${folder}/ERRORS.LOG") \
    <(mask_log "${work}/win/${folder}/ERRORS.LOG"); then
    fail "${fixture}: ERRORS.LOG differs"
  elif ls "${work}/win/${folder}" | grep '^\$\$\$' >/dev/null; then
    fail "${fixture}: temporary files left behind"
  else
    pass "${fixture}: exit ${win_rc}, same database and log"
  fi
done

# Ctrl-C: wine turns SIGINT into the console's Ctrl-C event. Sent once the job is
# writing its database, it cancels the job and keeps the previous database (exit 2).
mkdir -p "${work}/cancel"
awk 'BEGIN { for (i = 0; i < 3000000; ++i) printf "%d;Item number %d with a description;Shelf %d\r\n", 4000000000000 + i, i, i % 97 }' \
  >"${work}/cancel/big.txt"
printf 'previous database\r' >"${work}/cancel/BARCODES.DAT"
wine "${cli_exe}" "$(winpath "${work}/cancel/big.txt")" >/dev/null 2>&1 &
cli=$!
for _ in $(seq 1200); do
  size=$(stat -c %s "${work}/cancel/\$\$\$4.tmp" 2>/dev/null || echo 0)
  ((size > 1000000)) && break
  kill -0 "${cli}" 2>/dev/null || break
  sleep 0.05
done
kill -INT "${cli}" 2>/dev/null || true
wait_for "${cli}"
if [[ "${ended}" == 2 ]] && [[ "$(cat "${work}/cancel/BARCODES.DAT")" == $'previous database\r' ]] &&
  grep -q 'Job canceled at' "${work}/cancel/ERRORS.LOG" &&
  ! ls "${work}/cancel" | grep '^\$\$\$' >/dev/null; then
  pass "Ctrl-C cancelled corvane-cli.exe (exit 2); the previous database stayed"
else
  fail "Ctrl-C during corvane-cli.exe: exit ${ended}"
fi
wineserver -k 2>/dev/null || true

echo "== corvane.exe"
wine "${gui_exe}" >/dev/null 2>&1 &
gui=$!
window="$(find_window)"
if [[ -z "${window}" ]]; then
  fail "the window \"${caption}\" did not open"
else
  pass "the window \"${caption}\" opened"
  sleep 1
  import -frame -window "${window}" "${build}/corvane-wine.png" 2>/dev/null &&
    echo "  screenshot: ${build}/corvane-wine.png"
  send_key alt+x
  wait_for "${gui}"
  if [[ "${ended}" == 0 ]]; then pass "Alt+X closed it"; else fail "Alt+X did not close it (${ended})"; fi
fi
wineserver -k 2>/dev/null || true

mkdir -p "${work}/gui"
cp "${root}/examples/products.txt" "${work}/gui/db.txt"
rc=$(status_of wine "${gui_exe}" "$(winpath "${work}/gui/db.txt")" /3)
if [[ "${rc}" == 0 ]] && cmp -s "${work}/gui/BARCODES.DAT" "${work}/linux/products/BARCODES.DAT"; then
  pass "a command-line job wrote the same database as the Linux build and ended (exit 0)"
else
  fail "command-line job: exit ${rc}, database $(cmp -s "${work}/gui/BARCODES.DAT" \
    "${work}/linux/products/BARCODES.DAT" && echo same || echo different)"
fi

# Long enough under wine for a key press to land in the middle of it.
awk 'BEGIN { for (i = 0; i < 1500000; ++i) printf "%d;Item number %d with a description;Shelf %d\r\n", 4000000000000 + i, i, i % 97 }' \
  >"${work}/gui/big.txt"
printf 'previous database\r' >"${work}/gui/BARCODES.DAT"
wine "${gui_exe}" "$(winpath "${work}/gui/big.txt")" >/dev/null 2>&1 &
gui=$!
window="$(find_window)"
sleep 1
if [[ -n "${window}" ]]; then send_key alt+c; fi
wait_for "${gui}"
rc="${ended}"
if [[ "${rc}" == 1 ]] && [[ "$(cat "${work}/gui/BARCODES.DAT")" == $'previous database\r' ]] &&
  grep -q 'Job canceled at' "${work}/gui/ERRORS.LOG" &&
  ! grep -q 'Job completed at' "${work}/gui/ERRORS.LOG" &&
  ! ls "${work}/gui" | grep '^\$\$\$' >/dev/null; then
  pass "Alt+C cancelled a command-line job; the previous database stayed"
else
  fail "Alt+C during a command-line job: exit ${rc}; $(tail -c 80 "${work}/gui/ERRORS.LOG" | tr '\r\n' '  ')"
fi
wineserver -k 2>/dev/null || true

echo "== Lockweave.dll"
x86_64-w64-mingw32-gcc -O2 -Wall -o "${work}/lockweave_load.exe" "${root}/ci/wine/lockweave_load.c"
cp "${dll}" "${work}/"
if (cd "${work}" && timeout 120 wine lockweave_load.exe) | sed 's/^/  /'; then
  pass "Lockweave.dll loaded by name gives the published XTEA results"
else
  fail "Lockweave.dll under wine"
fi

if ((failures > 0)); then
  echo "windows-wine: ${failures} check(s) failed" >&2
  exit 1
fi
echo "windows-wine: all checks passed"
