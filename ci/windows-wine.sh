#!/usr/bin/env bash
# Builds corvane.exe, corvane-cli.exe and Lockweave.dll for 64-bit Windows with MinGW-w64
# and runs them under wine64 on a virtual X server (Xvfb with openbox):
#   - the toolkit-free unit tests, built for Windows with GoogleTest from Debian's
#     sources, pass;
#   - corvane-cli.exe compiles a set of fixtures to the same BARCODES.DAT and ERRORS.LOG
#     (time stamps and the path masked) as the Linux build, with the same exit status;
#   - corvane-cli.exe and corvane.exe compile from folders named in Polish, Russian and
#     Chinese, and from a path longer than 260 characters, to the Linux build's database;
#     BARCODES.DAT, ERRORS.LOG or the input that another program holds for a moment
#     (without sharing, or sharing everything as a scanner does) is waited for, a log
#     viewer that shares deletion is no obstacle, and a database held for the whole job
#     fails it, naming the file, never "completed", and keeps the old database;
#     progress in a console shows no escape code and the path comes back as typed;
#   - corvane.exe opens its window and closes on Alt+X; compiles a file given on its
#     command line, and one whose path is pasted into the file dialog; Alt+C during a
#     long command-line job cancels it and keeps the previous database; every control
#     shows in every one of a series of screenshots during a job; Esc cancels a job; a
#     screenshot is left in the build folder;
#   - corvane.exe /? shows its command line in a box and exits with 0; an empty file on
#     its command line is told in a box (exit 2); an MSAA walk of the window finds every
#     control named, the progress bar "Progress" among them, and no unnamed object that
#     can take the focus; the focus is where it was after the window was left and taken
#     up again; of two windows that wait for a folder another job holds, the second
#     stands aside, and both compile once the folder is free;
#   - Lockweave.dll is loaded by name and gives the published XTEA results.
# The packages and the installer are checked by ci/windows-installer.sh.
# CORVANE_WINE_CHECKS runs only the named groups of checks, e.g. "focus two dialog"
# while working on the window (all when unset): unit cli names long held console lock
# window boxes focus two dialog shots lockweave.
# Needs: wine64 (no i386 architecture), xvfb, openbox, xdotool, imagemagick, nsis and the
# x86_64 MinGW-w64 compilers; scripts/install-deps.sh windows installs them.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${CORVANE_WIN64_BUILD_DIR:-${root}/build-win64}"
linux_build="${CORVANE_LINUX_BUILD_DIR:-${root}/build/wine-reference}"
jobs="${CORVANE_JOBS:-2}"

checks="${CORVANE_WINE_CHECKS:-}"
runs() { [[ -z "${checks}" ]] || [[ " ${checks} " == *" $1 "* ]]; }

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
cleanup() {
  wineserver -k 2>/dev/null || true
  [[ -n "${xvfb_pid:-}" ]] && kill "${xvfb_pid}" 2>/dev/null
  rm -rf "${work}"
}
trap cleanup EXIT
# shellcheck source=ci/wine/virtual_display.sh
source "${root}/ci/wine/virtual_display.sh"
start_virtual_display "${work}"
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
# Prints nothing when there is none (and goes on: the caller checks).
find_window() {
  timeout 60 xdotool search --sync --name "^${caption//./\\.}\$" 2>/dev/null | head -n 1 || true
}
# Presses key ($2, as xdotool names it) in the X window $1. xdotool presses it through
# XTEST when that window has the X focus: where the key closes the window before its
# release, the release goes nowhere and the X server keeps the key down, repeating it
# into whichever window has the focus next, a later check's (a held Enter clicks
# Process Database... there). The key is therefore let go of through XTEST as well,
# which the server ignores for a key that is up.
press_key() {
  local status=0
  xdotool key --window "$1" "$2" 2>/dev/null || status=$?
  xdotool keyup "$2" 2>/dev/null || true
  return "${status}"
}
# Presses key in the window ${window}. Where that window has gone in the meantime
# (xdotool then fails with BadWindow), the window titled ${caption} is looked up again
# and pressed once more; whether the key took effect is for the caller to check.
send_key() {
  local key="$1"
  press_key "${window}" "${key}" && return 0
  # Gone for good (the key did its work before xdotool heard back): the search times
  # out, which is no failure of the script.
  window="$(find_window)" || window=""
  if [[ -n "${window}" ]]; then press_key "${window}" "${key}" || true; fi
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

if runs unit; then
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
fi

runs cli && echo "== corvane-cli.exe against the Linux build"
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
if runs cli; then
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
else
  # The Linux build's database that the window's checks compare with.
  status_of "${linux_cli}" "${work}/linux/products/db.txt" /3 >/dev/null
fi

# Ctrl-C: wine turns SIGINT into the console's Ctrl-C event. Sent once the job is
# writing its database, it cancels the job and keeps the previous database (exit 2).
mkdir -p "${work}/cancel"
awk 'BEGIN { for (i = 0; i < 3000000; ++i) printf "%d;Item number %d with a description;Shelf %d\r\n", 4000000000000 + i, i, i % 97 }' \
  >"${work}/cancel/big.txt"
printf 'previous database\r' >"${work}/cancel/BARCODES.DAT"
if runs cli; then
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
fi

# The small Windows programs of the checks below: hold a file open without sharing,
# run a command in a console of its own and read the screen back, fill the clipboard.
for helper in console_run set_clipboard; do
  x86_64-w64-mingw32-gcc -O2 -Wall -municode -o "${work}/${helper}.exe" "${root}/ci/wine/${helper}.c"
done
x86_64-w64-mingw32-gcc -O2 -Wall -municode -o "${work}/hold_file.exe" \
  "${root}/tests/support/hold_file_windows.c"
# And one that looks at a window as a screen reader does.
x86_64-w64-mingw32-gcc -O2 -Wall -municode -o "${work}/window_probe.exe" \
  "${root}/ci/wine/window_probe.c" -loleacc -lole32 -loleaut32
probe() { timeout 60 wine "${work}/window_probe.exe" "$@" 2>/dev/null | tr -d '\r'; }
reference="${work}/linux/products/BARCODES.DAT"
no_temp_files() { ! ls "$1" | grep '^\$\$\$' >/dev/null; }

names=("Łódź" "Склад" "店 2")
if runs names; then
  echo "== folder names in any script"
  # The File: line of ERRORS.LOG in Windows-1252: a character it lacks is "?".
  logged_names=($'?\xf3d?' "?????" "? 2")
  for i in "${!names[@]}"; do
    dir="${work}/names/${names[i]}"
    mkdir -p "${dir}"
    cp "${root}/examples/products.txt" "${dir}/list.txt"
    for program in cli gui; do
      rm -f "${dir}/BARCODES.DAT"
      exe="${cli_exe}"
      [[ "${program}" == gui ]] && exe="${gui_exe}"
      rc=$(status_of wine "${exe}" "$(winpath "${dir}/list.txt")")
      logged="$(head -n 1 "${dir}/ERRORS.LOG" 2>/dev/null | tr -d '\r')"
      expected_log="File: $(winpath "${work}/names/")${logged_names[i]}\\list.txt"
      if [[ "${rc}" == 0 ]] && cmp -s "${dir}/BARCODES.DAT" "${reference}" &&
        no_temp_files "${dir}" && [[ "${logged}" == "${expected_log}" ]]; then
        pass "$(basename "${exe}") compiled in ${names[i]}: the Linux build's database"
      else
        fail "$(basename "${exe}") in ${names[i]}: exit ${rc}; log line $(printf %q "${logged}")"
      fi
    done
  done
fi

if runs long; then
  echo "== a path longer than 260 characters"
  long="${work}/long"
  for part in 1 2 3; do long="${long}/folder-${part}-$(printf '%080d' 0)"; done
  mkdir -p "${long}"
  cp "${root}/examples/products.txt" "${long}/db.txt"
  long_path="$(winpath "${long}/db.txt")"
  for exe in "${cli_exe}" "${gui_exe}"; do
    rm -f "${long}/BARCODES.DAT"
    rc=$(status_of wine "${exe}" "${long_path}")
    if [[ "${rc}" == 0 ]] && cmp -s "${long}/BARCODES.DAT" "${reference}" && no_temp_files "${long}"; then
      pass "$(basename "${exe}") compiled from a path of ${#long_path} characters; no temporary file"
    else
      fail "$(basename "${exe}") from a path of ${#long_path} characters: exit ${rc}; $(ls "${long}" | tr '\n' ' ')"
    fi
  done
fi

if runs held; then
  echo "== files held by another program"
  held="${work}/held"
  mkdir -p "${held}"
  cp "${root}/examples/products.txt" "${held}/db.txt"
  # Starts the holder of file (a name in ${held}) with the given sharing (hold_file's
  # letters) for the given seconds, and waits until it holds the file; its signal files
  # lie in ${work}.
  hold() {
    rm -f "${work}/ready" "${work}/release"
    wine "${work}/hold_file.exe" --share "$2" "$(winpath "${held}/$1")" "$(winpath "${work}/ready")" \
      "$3" "$(winpath "${work}/release")" >/dev/null 2>&1 &
    holder=$!
    for _ in $(seq 600); do [[ -f "${work}/ready" ]] && break; sleep 0.05; done
  }
  let_go() {
    touch "${work}/release"
    wait "${holder}" || true
  }
  in_use="another program is using it; close that program and compile again"
  # held FILE SHARING SECONDS: a job while the holder has the file; the previous database
  # is 'previous database' (CR).
  for hold_case in "BARCODES.DAT|-|1" "BARCODES.DAT|rwd|0.3" "ERRORS.LOG|rwd|120" "db.txt|-|1"; do
    IFS='|' read -r file sharing seconds <<<"${hold_case}"
    printf 'previous database\r' >"${held}/BARCODES.DAT"
    printf 'previous log\r\n' >"${held}/ERRORS.LOG"
    hold "${file}" "${sharing}" "${seconds}"
    rc=$(status_of wine "${cli_exe}" "$(winpath "${held}/db.txt")")
    let_go
    if [[ "${rc}" == 0 ]] && cmp -s "${held}/BARCODES.DAT" "${reference}" &&
      grep -q 'Job completed at' "${held}/ERRORS.LOG" &&
      [[ "$(ls "${held}" | tr '\n' ' ')" == "BARCODES.DAT CORVANE.LCK ERRORS.LOG db.txt " ]]; then
      pass "${file} held (sharing ${sharing}) for ${seconds} s: the job completed; no other file left"
    else
      fail "${file} held (sharing ${sharing}) for ${seconds} s: exit ${rc}; $(ls "${held}" | tr '\n' ' ')"
    fi
  done
  # Held for the whole job, without sharing (seen before the job) and as a scanner holds
  # it, sharing everything (seen only when the rename fails): exit 1, the message, the
  # old database, no "completed" anywhere.
  for sharing in - rwd; do
    printf 'previous database\r' >"${held}/BARCODES.DAT"
    printf 'previous log\r\n' >"${held}/ERRORS.LOG"
    cp "${held}/BARCODES.DAT" "${work}/held-previous"
    hold BARCODES.DAT "${sharing}" 120
    rc=0
    output="$(timeout 120 wine "${cli_exe}" "$(winpath "${held}/db.txt")" 2>&1)" || rc=$?
    let_go
    output="${output//$'\r'/}"
    expected="Error: cannot replace '$(winpath "${held}/BARCODES.DAT")' after 13 tries: ${in_use}"
    if [[ "${rc}" == 1 ]] && grep -qxF "${expected}" <<<"${output}" &&
      ! grep -qi 'completed\|processed' <<<"${output}" &&
      cmp -s "${held}/BARCODES.DAT" "${work}/held-previous" && no_temp_files "${held}" &&
      ! grep -q 'Job completed' "${held}/ERRORS.LOG" &&
      # Seen before the job: the log untouched; at the rename: the log's failure block.
      if [[ "${sharing}" == - ]]; then grep -q 'previous log' "${held}/ERRORS.LOG"; else
        grep -qF "${in_use}" "${held}/ERRORS.LOG"; fi; then
      pass "held (sharing ${sharing}) for the whole job: exit 1, \"${expected#Error: }\"; the old database kept"
    else
      fail "held (sharing ${sharing}) for the whole job: exit ${rc}; $(printf %q "${output}")"
    fi
  done
  rc=$(status_of wine "${cli_exe}" "$(winpath "${held}/db.txt")")
  if [[ "${rc}" == 0 ]] && cmp -s "${held}/BARCODES.DAT" "${reference}" && no_temp_files "${held}"; then
    pass "let go: the next job completed"
  else
    fail "the job after the release: exit ${rc}"
  fi
fi

if runs console; then
  echo "== corvane-cli.exe in a console"
  console_dir="${work}/console/Склад"
  mkdir -p "${console_dir}"
  awk 'BEGIN { for (i = 0; i < 400000; ++i) printf "%d;Item number %d with a description;Shelf %d\r\n", 4000000000000 + i, i, i % 97 }' \
    >"${console_dir}/big.txt"
  rc=0
  timeout 300 wine "${work}/console_run.exe" "$(winpath "${work}/console.txt")" \
    "$(winpath "${cli_exe}")" "$(winpath "${console_dir}/big.txt")" >/dev/null 2>&1 || rc=$?
  screen="$(cat "${work}/console.txt" 2>/dev/null || true)"
  sed 's/^/  | /' "${work}/console.txt" 2>/dev/null | head -n 8
  if [[ "${rc}" == 0 ]] && grep -q '^Processing: ' <<<"${screen}" &&
    ! grep -q $'\x1b' <<<"${screen}" && ! grep -qF '←[' <<<"${screen}" &&
    grep -qxF "Database: $(winpath "${console_dir}")\\BARCODES.DAT" <<<"${screen}"; then
    pass "the console shows the progress without escape codes, and the path as typed"
  else
    fail "corvane-cli.exe in a console: exit ${rc}"
  fi
  wineserver -k 2>/dev/null || true
fi

if runs lock; then
  echo "== one job per folder: the lock file, the waiting line in a console"
  # Another job (hold_file --lock on the folder's lock file, as a job of another PC holds
  # it) for 6 s, more than wine takes to start the job: the job waits, says so in the
  # console's own characters, then completes.
  locked="${work}/locked"
  mkdir -p "${locked}"
  cp "${root}/examples/products.txt" "${locked}/db.txt"
  : >"${locked}/CORVANE.LCK"
  rm -f "${locked}/ready"
  wine "${work}/hold_file.exe" --share rwd --lock "$(winpath "${locked}/CORVANE.LCK")" \
    "$(winpath "${locked}/ready")" 6 >/dev/null 2>&1 &
  holder=$!
  for _ in $(seq 600); do [[ -f "${locked}/ready" ]] && break; sleep 0.05; done
  rc=0
  timeout 300 wine "${work}/console_run.exe" "$(winpath "${work}/locked.txt")" \
    "$(winpath "${cli_exe}")" "$(winpath "${locked}/db.txt")" >/dev/null 2>&1 || rc=$?
  wait "${holder}" || true
  screen="$(cat "${work}/locked.txt" 2>/dev/null || true)"
  if [[ "${rc}" == 0 ]] && grep -qxF "Waiting for the job that is compiling in this folder…" <<<"${screen}" &&
    cmp -s "${locked}/BARCODES.DAT" "${reference}" && [[ ! -s "${locked}/CORVANE.LCK" ]]; then
    pass "a job waited for the folder's lock, saying so in the console, then completed"
  else
    fail "the folder's lock: exit ${rc}; $(printf %q "${screen}")"
  fi
  wineserver -k 2>/dev/null || true
fi

if runs window; then
  echo "== corvane.exe"
  wine "${gui_exe}" >/dev/null 2>&1 &
  gui=$!
  window="$(find_window)"
  if [[ -z "${window}" ]]; then
    fail "the window \"${caption}\" did not open"
  else
    pass "the window \"${caption}\" opened"
    sleep 1
    timeout 10 import -frame -window "${window}" "${build}/corvane-wine.png" 2>/dev/null &&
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

  # The Ctrl-C check's input; as there, the key is pressed once the job is writing its
  # database, however fast the job has become.
  cp "${work}/cancel/big.txt" "${work}/gui/big.txt"
  printf 'previous database\r' >"${work}/gui/BARCODES.DAT"
  wine "${gui_exe}" "$(winpath "${work}/gui/big.txt")" >/dev/null 2>&1 &
  gui=$!
  window="$(find_window)"
  for _ in $(seq 1200); do
    size=$(stat -c %s "${work}/gui/\$\$\$4.tmp" 2>/dev/null || echo 0)
    ((size > 1000000)) && break
    kill -0 "${gui}" 2>/dev/null || break
    sleep 0.05
  done
  if [[ -n "${window}" ]]; then send_key alt+c; fi
  wait_for "${gui}"
  rc="${ended}"
  # A cancelled job is not completed: exit status 2, as in corvane-cli.
  if [[ "${rc}" == 2 ]] && [[ "$(cat "${work}/gui/BARCODES.DAT")" == $'previous database\r' ]] &&
    grep -q 'Job canceled at' "${work}/gui/ERRORS.LOG" &&
    ! grep -q 'Job completed at' "${work}/gui/ERRORS.LOG" &&
    ! ls "${work}/gui" | grep '^\$\$\$' >/dev/null; then
    pass "Alt+C cancelled a command-line job (exit 2); the previous database stayed"
  else
    fail "Alt+C during a command-line job: exit ${rc}; $(tail -c 80 "${work}/gui/ERRORS.LOG" | tr '\r\n' '  ')"
  fi
  wineserver -k 2>/dev/null || true
fi

# Reads the box titled Corvane of the program ${gui}, then confirms it with Enter,
# pressed again while the program runs: a key that comes before the box has the focus
# is lost.
read_box() {
  # (No box at all is for the caller's check to report, not an end of the script.)
  box_text="$(probe text Corvane)" || box_text=""
  local box presses=0
  box="$(timeout 30 xdotool search --sync --name '^Corvane$' 2>/dev/null | head -n 1 || true)"
  while [[ -n "${box}" ]] && ((presses < 10)) && kill -0 "${gui}" 2>/dev/null; do
    press_key "${box}" Return || true
    presses=$((presses + 1))
    sleep 0.5
  done
}

if runs boxes; then
  echo "== corvane.exe: /? and a file without a record, in boxes"
  mkdir -p "${work}/gui"
  wine "${gui_exe}" '/?' >/dev/null 2>&1 &
  gui=$!
  read_box
  wait_for "${gui}"
  if [[ "${ended}" == 0 ]] && grep -q '^Usage: corvane \[FILE\]' <<<"${box_text}"; then
    pass "corvane.exe /? showed its command line in a box and exited with 0"
  else
    fail "corvane.exe /?: exit ${ended}; box: $(head -n 1 <<<"${box_text}")"
  fi
  : >"${work}/gui/empty.txt"
  printf 'previous database\r' >"${work}/gui/BARCODES.DAT"
  wine "${gui_exe}" "$(winpath "${work}/gui/empty.txt")" >/dev/null 2>&1 &
  gui=$!
  read_box
  wait_for "${gui}"
  if [[ "${ended}" == 2 ]] && grep -qF 'No record was accepted: the file is empty.' <<<"${box_text}" &&
    [[ "$(cat "${work}/gui/BARCODES.DAT")" == $'previous database\r' ]]; then
    pass "corvane.exe empty.txt said why in a box (exit 2); the previous database stayed"
  else
    fail "corvane.exe empty.txt: exit ${ended}; box: $(printf %q "${box_text}")"
  fi
  wineserver -k 2>/dev/null || true
fi

# Polls the control with the keyboard focus in the window titled $3 (${caption} when
# not given) for up to $2 seconds until it is $1; sets focus_now to the last one seen.
# Under a loaded wine a window takes seconds to act on a key or an activation: the
# checks wait for what they expect rather than for a fixed time.
await_focus() {
  local deadline=$((SECONDS + $2))
  focus_now="$(probe focus "${3:-${caption}}")"
  while [[ "${focus_now}" != "$1" ]] && ((SECONDS < deadline)); do
    sleep 0.3
    focus_now="$(probe focus "${3:-${caption}}")"
  done
  [[ "${focus_now}" == "$1" ]]
}
# The same until the focus is on any control but $1.
await_focus_change() {
  local deadline=$((SECONDS + $2))
  focus_now="$(probe focus "${caption}")"
  while [[ "${focus_now}" == "$1" ]] && ((SECONDS < deadline)); do
    sleep 0.3
    focus_now="$(probe focus "${caption}")"
  done
  [[ "${focus_now}" != "$1" ]]
}
# Polls the status line of the window titled ${caption} (its text, as a screen reader
# reads it) for up to $2 seconds until it matches the extended regular expression $1;
# sets status_now to the last text seen.
await_status() {
  local deadline=$((SECONDS + $2))
  status_now="$(probe walk "${caption}" | head -n 1 | cut -f 3)"
  while ! grep -qE "$1" <<<"${status_now}" && ((SECONDS < deadline)); do
    sleep 0.3
    status_now="$(probe walk "${caption}" | head -n 1 | cut -f 3)"
  done
  grep -qE "$1" <<<"${status_now}"
}

if runs focus; then
  echo "== corvane.exe: a screen reader's walk and the focus"
  wine "${gui_exe}" >/dev/null 2>&1 &
  gui=$!
  window="$(find_window)"
  # Process Database... has the focus once the window is loaded.
  await_focus "&Process Database..." 60 || true
  focus_before="${focus_now}"
  walk_rc=0
  walk="$(timeout 60 wine "${work}/window_probe.exe" walk "${caption}" 2>/dev/null | tr -d '\r')" ||
    walk_rc=$?
  sed 's/^/  | /' <<<"${walk}"
  unnamed=""
  for name in "Status" "Progress" "Process Database..." "Compile Options" "Version 3 DB" "View Log" \
    "Exit"; do
    cut -f 3 <<<"${walk}" | tr -d '&' | grep -qxF "${name}" || unnamed+=" '${name}'"
  done
  # (wine's accessibility layer gives every control the role of a client area: the
  # names, not the roles, are what is checked.)
  if [[ "${walk_rc}" == 0 ]] && [[ -z "${unnamed}" ]]; then
    pass "MSAA: every control named, the progress bar \"Progress\"; no unnamed focusable object"
  else
    fail "MSAA walk: exit ${walk_rc} (1: an unnamed focusable object); missing:${unnamed:- none}"
  fi
  # Tab to View Log, one press at a time: each waits for the focus to move, and a key
  # that was lost on its way is pressed again.
  focus_tabbed="${focus_before}"
  for _ in $(seq 8); do
    [[ "${focus_tabbed}" == "&View Log" ]] && break
    send_key Tab
    await_focus_change "${focus_tabbed}" 15 || true
    focus_tabbed="${focus_now}"
  done
  # Another program's window is made the active one (as Alt+Tab does) until this
  # window's thread has lost the focus, then this window again until the focus is back.
  wine notepad >/dev/null 2>&1 &
  notepad=$!
  other="$(timeout 60 xdotool search --sync --name 'Notepad' 2>/dev/null | head -n 1 || true)"
  focus_away=""
  for _ in 1 2 3; do
    [[ -n "${other}" ]] || break
    xdotool windowactivate --sync "${other}" 2>/dev/null || true
    await_focus "(none)" 15 && break
  done
  focus_away="${focus_now}"
  focus_back=""
  for _ in 1 2 3; do
    [[ -n "${window}" ]] || break
    xdotool windowactivate --sync "${window}" 2>/dev/null || true
    await_focus "&View Log" 15 && break
    # Active again with the focus elsewhere: that is the answer; still inactive: the
    # activation is asked for again.
    [[ "${focus_now}" == "(none)" ]] || break
  done
  focus_back="${focus_now}"
  echo "  focus: ${focus_before}; after Tab: ${focus_tabbed}; another window active: ${focus_away}; back: ${focus_back}"
  if [[ -n "${other}" ]] && [[ "${focus_before}" == "&Process Database..." ]] &&
    [[ "${focus_tabbed}" == "&View Log" ]] && [[ "${focus_away}" == "(none)" ]] &&
    [[ "${focus_back}" == "&View Log" ]]; then
    pass "the focus came back to View Log, where it was before another window was active"
  else
    fail "the focus after another window was active: $(printf %q "${focus_back}")"
  fi
  kill "${notepad}" 2>/dev/null || true
  wineserver -k 2>/dev/null || true
fi

if runs two; then
  echo "== corvane.exe: a second window that waits for a busy folder stands aside"
  # Another job (hold_file --lock, as in the lock's check) holds the folder while two
  # windows are started on it one after the other: both wait for as long as the check
  # takes, however slowly wine starts them. Then it lets go and both compile.
  two="${work}/two"
  mkdir -p "${two}"
  cp "${root}/examples/products.txt" "${two}/db.txt"
  : >"${two}/CORVANE.LCK"
  rm -f "${two}/ready" "${two}/release"
  wine "${work}/hold_file.exe" --share rwd --lock "$(winpath "${two}/CORVANE.LCK")" \
    "$(winpath "${two}/ready")" 300 "$(winpath "${two}/release")" >/dev/null 2>&1 &
  holder=$!
  for _ in $(seq 600); do [[ -f "${two}/ready" ]] && break; sleep 0.05; done
  waiting="Waiting for the job that is compiling in this folder…"
  wine "${gui_exe}" "$(winpath "${two}/db.txt")" >/dev/null 2>&1 &
  first=$!
  # The second one once the first waits where it opened.
  await_status "^${waiting}\$" 60 || true
  first_status="${status_now}"
  wine "${gui_exe}" "$(winpath "${two}/db.txt")" >/dev/null 2>&1 &
  second=$!
  places=0
  deadline=$((SECONDS + 60))
  while ((SECONDS < deadline)); do
    places="$(for id in $(xdotool search --name "^${caption//./\\.}\$" 2>/dev/null); do
      xdotool getwindowgeometry "${id}" 2>/dev/null | sed -n 's/^ *Position: \([0-9]*,[0-9]*\).*/\1/p'
    done | sort -u | wc -l)"
    ((places >= 2)) && break
    kill -0 "${first}" 2>/dev/null && kill -0 "${second}" 2>/dev/null || break
    sleep 0.3
  done
  touch "${two}/release"
  wait "${holder}" || true
  wait_for "${first}"
  first_ended="${ended}"
  wait_for "${second}"
  if [[ "${first_status}" == "${waiting}" ]] && ((places >= 2)) && [[ "${first_ended}" == 0 ]] &&
    [[ "${ended}" == 0 ]] && cmp -s "${two}/BARCODES.DAT" "${reference}"; then
    pass "the second waiting window stood apart from the first; both compiled once the folder was free"
  else
    fail "two windows on one folder: first $(printf %q "${first_status}"); ${places} place(s); exit ${first_ended} and ${ended}"
  fi
  wineserver -k 2>/dev/null || true
fi

if runs dialog; then
  echo "== corvane.exe: the file dialog"
  dialog_dir="${work}/names/${names[0]}"
  mkdir -p "${dialog_dir}"
  cp "${root}/examples/products.txt" "${dialog_dir}/list.txt"
  rm -f "${dialog_dir}/BARCODES.DAT"
  wine "${gui_exe}" >/dev/null 2>&1 &
  gui=$!
  window="$(find_window)"
  dialog=""
  pasted=""
  job_over=""
  box_text=""
  if [[ -n "${window}" ]] && await_focus "&Process Database..." 60; then
    # Pasted where a user types: xdotool cannot type letters that the keyboard lacks.
    typed="$(winpath "${dialog_dir}/list.txt")"
    wine "${work}/set_clipboard.exe" "${typed}" >/dev/null 2>&1
    send_key alt+p
    dialog="$(timeout 60 xdotool search --sync --name '^Select Database File$' 2>/dev/null | head -n 1 || true)"
  fi
  if [[ -n "${dialog}" ]]; then
    # The name box has the focus, then the pasted path; a paste that was lost is
    # pasted again.
    for _ in 1 2 3; do
      await_focus "" 30 "Select Database File" || break
      press_key "${dialog}" ctrl+v || true
      await_focus "${typed}" 15 "Select Database File" && break
    done
    pasted="${focus_now}"
    [[ "${pasted}" == "${typed}" ]] && { press_key "${dialog}" Return || true; }
    # The job is over when the status line tells its count; a box that tells why it
    # failed is read and answered.
    deadline=$((SECONDS + 180))
    while ((SECONDS < deadline)) && kill -0 "${gui}" 2>/dev/null; do
      if await_status ' records processed; ' 2; then
        job_over=yes
        break
      fi
      xdotool search --name '^Corvane$' >/dev/null 2>&1 && read_box
    done
    # Exit's access key, pressed again while the program runs.
    presses=0
    while ((presses < 10)) && kill -0 "${gui}" 2>/dev/null; do
      send_key alt+x
      presses=$((presses + 1))
      for _ in $(seq 10); do kill -0 "${gui}" 2>/dev/null || break; sleep 0.2; done
    done
  fi
  wait_for "${gui}"
  if [[ -n "${job_over}" ]] && [[ "${ended}" == 0 ]] &&
    cmp -s "${dialog_dir}/BARCODES.DAT" "${reference}" && no_temp_files "${dialog_dir}"; then
    pass "a path in ${names[0]} pasted into the file dialog compiled to the Linux build's database; Alt+X closed the window"
  else
    fail "the file dialog with a path in ${names[0]}: dialog ${dialog:-not found}; pasted $(printf %q "${pasted}"); job over: ${job_over:-no} $(printf %q "${box_text}"); window ended ${ended}"
  fi
  wineserver -k 2>/dev/null || true
fi

if runs shots; then
  echo "== corvane.exe: every control in every screenshot of a job; Esc cancels"
  shots="${work}/shots"
  mkdir -p "${shots}"
  awk 'BEGIN { for (i = 0; i < 3000000; ++i) printf "%d;Item number %d with a description;Shelf %d\r\n", 4000000000000 + i, i, i % 97 }' \
    >"${shots}/big.txt"
  printf 'previous database\r' >"${shots}/BARCODES.DAT"
  # Each control's place in the client area at 96 dpi (twips / 15, inside Picture1 at
  # 8,16): the label, the bar, the frame, the check box, Process/Cancel, View Log, Exit.
  controls=("label 345x13+8+16" "bar 297x20+32+33" "frame 145x97+24+80" "check 81x17+40+112"
    "process 144x33+192+88" "viewlog 65x33+192+144" "exit 65x33+272+144")
  wine "${gui_exe}" "$(winpath "${shots}/big.txt")" >/dev/null 2>&1 &
  gui=$!
  window="$(find_window)"
  taken=0
  missing=()
  if [[ -n "${window}" ]]; then
    sleep 0.5
    # Up to 20 screenshots while the job runs (4 s to a minute here, with the machine's
    # load).
    # Taken first and looked at once the job is over, so that a quick job still gives
    # several.
    for n in $(seq 20); do
      kill -0 "${gui}" 2>/dev/null || break
      timeout 10 import -window "${window}" "${shots}/shot-${n}.png" 2>/dev/null || continue
      taken=$((taken + 1))
      sleep 0.1
    done
  fi
  wait_for "${gui}"
  for shot in "${shots}"/shot-*.png; do
    [[ -f "${shot}" ]] || continue
    # The window's face colour, from a corner that no control covers.
    face="$(convert "${shot}" -format '%[pixel:p{2,2}]' info:)"
    for control in "${controls[@]}"; do
      # A control that is not drawn leaves its place in the face colour alone.
      drawn="$(convert "${shot}" -crop "${control#* }" +repage \
        \( +clone -fill "${face}" -colorize 100 \) -compose difference -composite \
        -threshold 0 -format '%[fx:mean*w*h]' info:)"
      if awk -v d="${drawn}" 'BEGIN { exit !(d < 20) }'; then
        missing+=("${control%% *} in $(basename "${shot}")")
      fi
    done
  done
  if ((taken >= 3)) && ((${#missing[@]} == 0)); then
    pass "every control showed in each of ${taken} screenshots during the job"
  else
    fail "screenshots during a job: ${taken} taken; missing: ${missing[*]:-none}"
  fi
  cp "${shots}/shot-1.png" "${build}/corvane-wine-job.png" 2>/dev/null || true
  wineserver -k 2>/dev/null || true
  printf 'previous database\r' >"${shots}/BARCODES.DAT"
  wine "${gui_exe}" "$(winpath "${shots}/big.txt")" >/dev/null 2>&1 &
  gui=$!
  window="$(find_window)"
  # While a job runs Cancel has the focus, so that Esc, Space and Enter cancel it; a key
  # pressed before the window has the focus would be lost.
  job_focus=""
  for _ in $(seq 60); do
    kill -0 "${gui}" 2>/dev/null || break
    job_focus="$(probe focus "${caption}")"
    [[ "${job_focus}" == "&Cancel" ]] && break
    sleep 0.2
  done
  if [[ "${job_focus}" == "&Cancel" ]]; then
    pass "Cancel has the focus while the job runs"
  else
    fail "the focus during a job: $(printf %q "${job_focus}")"
  fi
  # Pressed again while the job runs, should one still be lost (seen under load).
  escapes=0
  while [[ -n "${window}" ]] && ((escapes < 10)) && kill -0 "${gui}" 2>/dev/null; do
    press_key "${window}" Escape || true
    escapes=$((escapes + 1))
    sleep 0.5
  done
  wait_for "${gui}"
  if [[ "${ended}" == 2 ]] && [[ "$(cat "${shots}/BARCODES.DAT")" == $'previous database\r' ]] &&
    grep -q 'Job canceled at' "${shots}/ERRORS.LOG" && no_temp_files "${shots}"; then
    pass "Esc cancelled the job (exit 2); the previous database stayed"
  else
    fail "Esc during a job: exit ${ended} after ${escapes} presses; $(tail -c 80 "${shots}/ERRORS.LOG" | tr '\r\n' '  ')"
  fi
  wineserver -k 2>/dev/null || true
fi

if runs lockweave; then
  echo "== Lockweave.dll"
  x86_64-w64-mingw32-gcc -O2 -Wall -o "${work}/lockweave_load.exe" "${root}/ci/wine/lockweave_load.c"
  cp "${dll}" "${work}/"
  if (cd "${work}" && timeout 120 wine lockweave_load.exe) | sed 's/^/  /'; then
    pass "Lockweave.dll loaded by name gives the published XTEA results"
  else
    fail "Lockweave.dll under wine"
  fi
fi

if ((failures > 0)); then
  echo "windows-wine: ${failures} check(s) failed" >&2
  exit 1
fi
echo "windows-wine: all checks passed"
