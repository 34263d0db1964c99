#!/usr/bin/env bash
# Builds the 64-bit Windows packages (the zip and the NSIS installer) and tries the
# installer under wine64 as an administrator of a shop PC would:
#   - the zip holds the programs, Lockweave.dll, the README and the licence;
#   - a silent install without options puts the programs into Program Files\Corvane,
#     with no development files (include\, lib\) and without touching PATH, and
#     README.txt and LICENSE.txt with CR LF line ends; the installed corvane-cli.exe
#     compiles the example, corvane-db.exe verifies the result and answers /? with its
#     help;
#   - a silent install with /PATH=1 (over the installed one, which it uninstalls first)
#     puts the program folder on the system PATH once, so that a fresh
#     `cmd /c corvane-cli --version` finds the program;
#   - a silent upgrade without /PATH keeps it there, /PATH=0 takes it off;
#   - the installer started again over an install, taken past its first page and
#     cancelled (on a virtual X server), leaves that install as it was;
#   - the silent uninstall takes the folder off PATH again (PATH is as before) and
#     leaves no file under C:\ and neither HKLM\Software\Corvane nor its entry under
#     ...\CurrentVersion\Uninstall;
#   - a system PATH longer than the installer's strings is left whole by both.
# Needs: wine64, nsis and the x86_64 MinGW-w64 compilers (scripts/install-deps.sh
# windows installs them). Shares its build folder with ci/windows-wine.sh.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${CORVANE_WIN64_BUILD_DIR:-${root}/build-win64}"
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
version="$(sed -nE 's/^project\(Corvane VERSION ([0-9.]+).*/\1/p' "${root}/CMakeLists.txt")"

echo "== packages"
rm -f "${build}"/corvane-*-win64.zip "${build}"/corvane-*-win64.exe
(cd "${build}" && cpack -G "ZIP;NSIS" >/dev/null) || fail "cpack"
zip_file="${build}/corvane-${version}-win64.zip"
installer="${build}/corvane-${version}-win64.exe"
zip_list="$([[ -f "${zip_file}" ]] && unzip -l "${zip_file}" || true)"
missing=""
for file in bin/corvane.exe bin/corvane-cli.exe bin/corvane-db.exe bin/Lockweave.dll README.txt \
  LICENSE.txt include/lockweave.h lib/cmake/Lockweave/LockweaveConfig.cmake; do
  grep -q "/${file}\$" <<<"${zip_list}" || missing+=" ${file}"
done
if [[ -z "${missing}" ]]; then
  pass "$(basename "${zip_file}") holds the programs, Lockweave.dll, its development files, the README and the licence"
else
  fail "$(basename "${zip_file}") lacks${missing}"
fi
[[ -f "${installer}" ]] || {
  fail "no installer"
  exit 1
}
pass "$(basename "${installer}"): $(stat -c %s "${installer}") bytes"

work="$(mktemp -d /tmp/corvane-installer.XXXXXX)"
export WINEPREFIX="${work}/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
cleanup() {
  wineserver -k 2>/dev/null || true
  [[ -n "${xvfb_pid:-}" ]] && kill "${xvfb_pid}" 2>/dev/null
  rm -rf "${work}"
}
trap cleanup EXIT
# For the one installer run with its pages.
# shellcheck source=ci/wine/virtual_display.sh
source "${root}/ci/wine/virtual_display.sh"
start_virtual_display "${work}"
echo "== wine prefix"
wineboot -i >/dev/null 2>&1 || true
wineserver -w

drive_c="${WINEPREFIX}/drive_c"
installed="${drive_c}/Program Files/Corvane"
environment_key='HKLM\System\CurrentControlSet\Control\Session Manager\Environment'

# Runs a Windows program under wine with a time limit and waits until every process
# it started has ended (an installer starts the uninstaller, an uninstaller a copy of
# itself); prints its exit status.
run_wine() {
  local rc=0
  timeout 300 wine "$@" >/dev/null 2>&1 || rc=$?
  timeout 300 wineserver -w || true
  echo "${rc}"
}
# The value of the system PATH in the registry.
system_path() {
  wine reg query "${environment_key}" /v Path 2>/dev/null | tr -d '\r' |
    sed -nE 's/^ *Path +REG_(EXPAND_)?SZ +//p'
}
has_key() { wine reg query "$1" >/dev/null 2>&1; }
# Every file under C:\ but the system's own folder and the temporary folders.
files_on_c() {
  (cd "${drive_c}" && find . -path ./windows -prune -o -path '*/Temp' -prune -o -type f -print |
    sort)
}
# Prints how many ";"-separated entries of PATH are the program folder.
path_entries() {
  tr ';' '\n' <<<"$1" | grep -cixF -e 'C:\Program Files\Corvane\bin' \
    -e 'C:\Program Files\Corvane\bin\' || true
}

path_before="$(system_path)"
files_on_c >"${work}/files-before"
echo "  PATH before: ${path_before}"

echo "== silent install without options"
rc=$(run_wine "${installer}" /S)
listing="$(cd "${installed}" 2>/dev/null && find . -type f | sort | tr '\n' ' ' || true)"
echo "  installed: ${listing}"
if [[ "${rc}" == 0 ]] && [[ -f "${installed}/bin/corvane.exe" ]] &&
  [[ -f "${installed}/bin/corvane-cli.exe" ]] && [[ -f "${installed}/bin/corvane-db.exe" ]] &&
  [[ -f "${installed}/bin/Lockweave.dll" ]] && [[ -f "${installed}/LICENSE.txt" ]] &&
  [[ -f "${installed}/Uninstall.exe" ]]; then
  pass "installed into C:\\Program Files\\Corvane (exit 0)"
else
  fail "silent install: exit ${rc}"
fi
if [[ ! -e "${installed}/include" ]] && [[ ! -e "${installed}/lib" ]]; then
  pass "no development files (include, lib)"
else
  fail "the silent install put development files on the PC: $(ls "${installed}" | tr '\n' ' ')"
fi
if [[ "$(system_path)" == "${path_before}" ]]; then
  pass "PATH unchanged"
else
  fail "PATH changed without /PATH=1: $(system_path)"
fi
crlf_only() { [[ -s "$1" ]] && ! grep -q $'[^\r]$\|^$' "$1"; }
if crlf_only "${installed}/README.txt" && crlf_only "${installed}/LICENSE.txt" &&
  grep -q 'Uninstalling' "${installed}/README.txt"; then
  pass "README.txt (for users) and LICENSE.txt end every line with CR LF"
else
  fail "README.txt or LICENSE.txt missing or with LF line ends"
fi
shortcut="${drive_c}/ProgramData/Microsoft/Windows/Start Menu/Programs/Corvane.lnk"
if [[ -f "${shortcut}" ]]; then pass "Start-menu entry"; else fail "no Start-menu entry"; fi

mkdir -p "${work}/job"
cp "${root}/examples/products.txt" "${work}/job/db.txt"
job_dir="Z:${work//\//\\}\\job"
rc=$(run_wine "${installed}/bin/corvane-cli.exe" "${job_dir}\\db.txt")
if [[ "${rc}" == 0 ]] && [[ "$(head -c 2 "${work}/job/BARCODES.DAT")" == v2 ]] &&
  wine "${installed}/bin/corvane-db.exe" verify "${job_dir}\\BARCODES.DAT" 2>/dev/null |
  grep -q 'valid'; then
  pass "the installed corvane-cli.exe compiled the example; corvane-db.exe verified it"
else
  fail "the installed programs: corvane-cli.exe exit ${rc}"
fi
help_rc=0
help="$(timeout 60 wine "${installed}/bin/corvane-db.exe" '/?' 2>/dev/null)" || help_rc=$?
if [[ "${help_rc}" == 0 ]] && grep -q '^Usage: corvane-db' <<<"${help}"; then
  pass "corvane-db.exe /? prints its help (exit 0)"
else
  fail "corvane-db.exe /?: exit ${help_rc}"
fi
# Not on PATH: a fresh console does not find the program.
wineserver -k 2>/dev/null || true
if (cd "${work}" && timeout 60 wine cmd /c corvane-cli --version) >/dev/null 2>&1; then
  fail "cmd /c corvane-cli found the program without /PATH=1"
fi

echo "== silent install with /PATH=1 over the installed one"
rc=$(run_wine "${installer}" /S /PATH=1)
path_now="$(system_path)"
echo "  PATH: ${path_now}"
if [[ "${rc}" == 0 ]] && [[ "$(path_entries "${path_now}")" == 1 ]]; then
  pass "the program folder is on the system PATH once"
else
  fail "/PATH=1: exit ${rc}, $(path_entries "${path_now}") PATH entries of the program folder"
fi
# A fresh wine session: the console's environment comes from the registry.
wineserver -k 2>/dev/null || true
answer="$(cd "${work}" && timeout 60 wine cmd /c corvane-cli --version 2>/dev/null | tr -d '\r')" || true
if [[ "${answer}" == *"${version}"* ]]; then
  pass "a fresh cmd /c corvane-cli --version: ${answer}"
else
  fail "cmd /c corvane-cli --version after /PATH=1: '${answer}'"
fi
if has_key 'HKLM\Software\Corvane' && has_key 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Corvane'; then
  pass "registered: HKLM\\Software\\Corvane and its uninstall entry"
else
  fail "the install wrote no HKLM\\Software\\Corvane or no uninstall entry"
fi

echo "== upgrades keep the choices"
rc=$(run_wine "${installer}" /S)
path_now="$(system_path)"
if [[ "${rc}" == 0 ]] && [[ "$(path_entries "${path_now}")" == 1 ]] &&
  [[ -f "${installed}/bin/corvane.exe" ]]; then
  pass "a silent upgrade without /PATH kept the program folder on PATH"
else
  fail "silent upgrade: exit ${rc}, $(path_entries "${path_now}") PATH entries of the program folder"
fi
rc=$(run_wine "${installer}" /S /PATH=0)
path_now="$(system_path)"
rc_back=$(run_wine "${installer}" /S /PATH=1)
if [[ "${rc}" == 0 ]] && [[ "$(path_entries "${path_now}")" == 0 ]] && [[ "${rc_back}" == 0 ]] &&
  [[ "$(path_entries "$(system_path)")" == 1 ]]; then
  pass "/PATH=0 took the program folder off PATH; /PATH=1 put it back"
else
  fail "/PATH=0: exit ${rc}, $(path_entries "${path_now}") PATH entries"
fi

echo "== the installer started again and cancelled"
find "${installed}" -type f | sort >"${work}/installed-before"
wine "${installer}" >/dev/null 2>&1 &
setup=$!
setup_window="$(timeout 60 xdotool search --sync --name '^Corvane Setup' 2>/dev/null | head -n 1 || true)"
if [[ -n "${setup_window}" ]]; then
  sleep 2
  # Enter goes on from the first page (the licence), where the installed Corvane must
  # still be whole; Esc is Cancel, and the question that follows ("quit Setup?") is
  # answered Yes.
  xdotool key --window "${setup_window}" Return 2>/dev/null || true
  sleep 2
  xdotool key --window "${setup_window}" Escape 2>/dev/null || true
  sleep 1
  question="$(timeout 10 xdotool search --sync --name '^Corvane Setup$' 2>/dev/null | grep -v "^${setup_window}\$" | head -n 1 || true)"
  [[ -n "${question}" ]] && xdotool key --window "${question}" Return 2>/dev/null || true
  # A key whose window closed before its release stays down in the X server, repeating;
  # let go (the server ignores this for a key that is up).
  xdotool keyup Return Escape 2>/dev/null || true
fi
for _ in $(seq 300); do kill -0 "${setup}" 2>/dev/null || break; sleep 0.1; done
kill "${setup}" 2>/dev/null || true
timeout 60 wineserver -w || true
find "${installed}" -type f | sort >"${work}/installed-after"
if [[ -n "${setup_window}" ]] && cmp -s "${work}/installed-before" "${work}/installed-after" &&
  [[ "$(path_entries "$(system_path)")" == 1 ]] &&
  has_key 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Corvane'; then
  pass "cancelled on its second page, the installer left the install, PATH and the registry as they were"
else
  fail "the cancelled installer: window ${setup_window:-not found}; files $(comm -3 "${work}/installed-before" "${work}/installed-after" | wc -l) changed"
fi

echo "== silent uninstall"
rc=$(run_wine "${installed}/Uninstall.exe" /S)
files_on_c >"${work}/files-after"
left="$(comm -13 "${work}/files-before" "${work}/files-after" | tr '\n' ' ')"
if [[ "${rc}" == 0 ]] && [[ ! -e "${installed}" ]] && [[ -z "${left}" ]]; then
  pass "uninstalled (exit 0): no file left under C:\\ (the system folder and the temporary folders aside)"
else
  fail "uninstall: exit ${rc}; left: ${left}"
fi
for key in 'HKLM\Software\Corvane' 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Corvane'; do
  if has_key "${key}"; then fail "${key} is left"; else pass "no ${key}"; fi
done
if [[ "$(system_path)" == "${path_before}" ]]; then
  pass "PATH as before the install"
else
  fail "PATH after the uninstall: $(system_path)"
fi

echo "== a system PATH too long for the installer"
# About 1,300 characters: more than the installer's strings hold. It must stay whole.
long_path="${path_before}$(printf ';C:\\Tools\\folder%04d' $(seq 60))"
wine reg add "${environment_key}" /v Path /t REG_EXPAND_SZ /d "${long_path}" /f >/dev/null 2>&1
wineserver -w
rc=$(run_wine "${installer}" /S /PATH=1)
after_install="$(system_path)"
rc_un=$(run_wine "${installed}/Uninstall.exe" /S)
if [[ "${rc}" == 0 ]] && [[ "${after_install}" == "${long_path}" ]] &&
  [[ "$(system_path)" == "${long_path}" ]] && [[ ! -e "${installed}" ]]; then
  pass "install with /PATH=1 and uninstall left a ${#long_path}-character PATH as it was"
else
  fail "a long PATH: install exit ${rc}, uninstall exit ${rc_un}; PATH ${#after_install} characters after the install, $(system_path | wc -c) after the uninstall"
fi

if ((failures > 0)); then
  echo "windows-installer: ${failures} check(s) failed" >&2
  exit 1
fi
echo "windows-installer: all checks passed"
