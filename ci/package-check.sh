#!/usr/bin/env bash
# Builds the Debian packages (scripts/package.sh) and proves them on this machine, as
# an administrator and a developer would use them:
#   - lintian reports no error or warning that is not overridden with a reason;
#   - installed with apt-get, corvane-cli compiles the example database, and so does
#     the desktop program on Qt's offscreen platform; corvane-db verifies the result;
#   - man finds the manual pages, and corvane-cli(1) names every switch of --help;
#   - the desktop entry is valid and its icon is installed in every size;
#   - a C program built with pkg-config and one built with find_package(Lockweave)
#     encipher the all-zero block under the all-zero key to the published XTEA result;
#   - liblockweave1 updates the linker's cache through dpkg's ldconfig trigger and has
#     no maintainer script;
#   - apt-get remove leaves no file of the packages behind, and dpkg knows none of them
#     afterwards (none stays in state rc).
# Meant for a fresh Debian 12 and run as root; it installs what it needs itself. It
# installs and removes the packages corvane, liblockweave1 and liblockweave-dev.
set -euo pipefail
cd "$(dirname "$0")/.."

[ "$(id -u)" -eq 0 ] || { echo "package-check: run it as root (it installs packages)" >&2; exit 2; }
export DEBIAN_FRONTEND=noninteractive

failures=0
pass() { echo "  ok: $*"; }
fail() {
  echo "  FAILED: $*" >&2
  failures=$((failures + 1))
}

build_dir=build/package
packages=(corvane liblockweave1 liblockweave-dev)
version=$(sed -n 's/^project(Corvane VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
arch=$(dpkg --print-architecture)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "== tools"
apt-get update -qq
apt-get install -y -qq --no-install-recommends lintian desktop-file-utils man-db gcc \
  pkg-config cmake ninja-build file >/dev/null

echo "== build"
scripts/package.sh
debs=()
for package in "${packages[@]}"; do
  deb="$build_dir/${package}_${version}_${arch}.deb"
  if [ -f "$deb" ]; then
    debs+=("$PWD/$deb")
  else
    fail "no $deb"
  fi
done
[ ${#debs[@]} -eq ${#packages[@]} ] || { echo "package-check: packages missing" >&2; exit 1; }

echo "== contents"
for deb in "${debs[@]}"; do
  echo "$(basename "$deb"): $(dpkg-deb -f "$deb" Depends)"
  dpkg-deb -c "$deb" | awk '$6 !~ /\/$/ {print "    " $6, $7, $8}'
done

library_deb="$build_dir/liblockweave1_${version}_${arch}.deb"
scripts=$(dpkg-deb --ctrl-tarfile "$library_deb" | tar -t | sed 's|^\./||' |
  grep -xE 'preinst|postinst|prerm|postrm' || true)
if [ -z "$scripts" ] &&
  dpkg-deb --info "$library_deb" triggers | grep -qx 'activate-noawait ldconfig'; then
  pass "liblockweave1: the ldconfig trigger, no maintainer script"
else
  fail "liblockweave1: maintainer scripts: ${scripts:-none}; triggers: $(dpkg-deb --info "$library_deb" triggers 2>&1 | tr '\n' ' ')"
fi

echo "== lintian"
# Errors and warnings fail. The overridden tags are listed with the packages' reasons
# in a second run, since --show-overrides lets them count for --fail-on.
if lintian --fail-on error,warning --display-info "${debs[@]}"; then
  pass "lintian: no error or warning that is not overridden"
else
  fail "lintian"
fi
echo "  overridden:"
lintian --show-overrides "${debs[@]}" 2>/dev/null | grep -E '^[NO]:' | sed 's/^/    /' || true

echo "== install"
# Manual pages are missing where dpkg is told to leave them out (container images).
if grep -rqs 'path-exclude.*/usr/share/man' /etc/dpkg/dpkg.cfg /etc/dpkg/dpkg.cfg.d; then
  fail "dpkg is set to leave out /usr/share/man here; the manual page checks cannot run"
fi
apt-get install -y -qq "${debs[@]}" >/dev/null
for package in "${packages[@]}"; do
  dpkg -L "$package" | grep -vx '/\.' >"$work/$package.files"
  files=$(while read -r path; do [ -d "$path" ] || echo "$path"; done <"$work/$package.files" | wc -l)
  pass "installed $package: $files files"
done

echo "== programs"
mkdir "$work/job"
cp examples/products.txt "$work/job/"
if corvane-cli "$work/job/products.txt" && [ "$(head -c 2 "$work/job/BARCODES.DAT")" = v2 ] &&
  grep -q 'records processed' "$work/job/ERRORS.LOG"; then
  pass "corvane-cli compiled the example into a version 3 BARCODES.DAT and wrote ERRORS.LOG"
else
  fail "corvane-cli on the example"
fi
if corvane-db verify "$work/job/BARCODES.DAT" | grep 'valid$' >/dev/null; then
  pass "corvane-db verified the compiled BARCODES.DAT"
else
  fail "corvane-db verify on the compiled example"
fi
rm -f "$work/job/BARCODES.DAT"
# A failed job would wait for its message box to be confirmed: the time limit ends it.
if QT_QPA_PLATFORM=offscreen timeout 120 corvane "$work/job/products.txt" -1 &&
  [ "$(head -c 21 "$work/job/BARCODES.DAT")" = "                    ;" ]; then
  pass "corvane (offscreen) compiled the example into a version 1 BARCODES.DAT"
else
  fail "corvane on the example"
fi

echo "== manual pages"
for page in corvane-cli corvane-db corvane 3:encipher; do
  section=${page%%:*}
  name=${page#*:}
  [ "$section" = "$page" ] && section=1
  if found=$(man -w "$section" "$name"); then
    pass "man -w $section $name: $found"
  else
    fail "man -w $section $name"
  fi
done
manual=$(man corvane-cli 2>/dev/null || true)
# Every switch that the help text lists (words starting with "-" or "/" after a space,
# a bracket, a bar or a comma) must be described in the manual page.
switches=$(corvane-cli --help | grep -oE '(^|[][ ,|])[-/][-a-zA-Z0-9?]+' | sed 's/^[][ ,|]//' |
  sort -u)
[ -n "$switches" ] || fail "no switch found in corvane-cli --help"
while read -r switch; do
  if grep -qF -- "$switch" <<<"$manual"; then
    pass "corvane-cli(1) names $switch"
  else
    fail "corvane-cli(1) does not name $switch, which corvane-cli --help lists"
  fi
done <<<"$switches"
for section in SYNOPSIS OPTIONS FILES 'EXIT STATUS' EXAMPLES; do
  grep -q "^$section" <<<"$manual" || fail "corvane-cli(1) has no $section section"
done
# shellcheck disable=SC2016  # the names hold dollar signs, not expansions
for file in BARCODES.DAT ERRORS.LOG '$$$0.tmp' '$$$4.tmp'; do
  grep -qF "$file" <<<"$manual" || fail "corvane-cli(1) does not name $file"
done

echo "== desktop entry and icon"
desktop=/usr/share/applications/corvane.desktop
if desktop-file-validate "$desktop"; then
  pass "desktop-file-validate $desktop"
else
  fail "desktop-file-validate $desktop"
fi
grep -qx 'Icon=corvane' "$desktop" || fail "$desktop does not name Icon=corvane"
for size in 16 32 48 64 128 256; do
  icon=/usr/share/icons/hicolor/${size}x${size}/apps/corvane.png
  file -b "$icon" | grep "PNG image data, $size x $size" >/dev/null || fail "$icon is not a $size-pixel PNG"
done
[ -f /usr/share/icons/hicolor/scalable/apps/corvane.svg ] || fail "no scalable icon"
pass "icon in the hicolor theme: scalable and 16 to 256 pixels"

echo "== Lockweave for other programs"
expected="DEE9D4D8 F7131ED9"
cat >"$work/encipher-check.c" <<'EOF'
#include <inttypes.h>
#include <stdio.h>
#include <lockweave.h>

int main(void) {
  uint32_t block[2] = {0, 0};
  const uint32_t key[4] = {0, 0, 0, 0};
  encipher(block, key);
  printf("%08" PRIX32 " %08" PRIX32 "\n", block[0], block[1]);
  return 0;
}
EOF
# shellcheck disable=SC2046  # pkg-config's output is meant to be split into words
if gcc -Wall -Werror -o "$work/encipher-check" "$work/encipher-check.c" \
  $(pkg-config --cflags --libs lockweave) && [ "$("$work/encipher-check")" = "$expected" ]; then
  pass "pkg-config: encipher(0, 0) = $expected"
else
  fail "pkg-config build of the encipher check"
fi
mkdir "$work/consumer"
cp "$work/encipher-check.c" "$work/consumer/main.c"
cat >"$work/consumer/CMakeLists.txt" <<'EOF'
cmake_minimum_required(VERSION 3.25)
project(consumer C)
find_package(Lockweave 1 REQUIRED)
add_executable(consumer main.c)
target_link_libraries(consumer PRIVATE Lockweave::lockweave)
EOF
if cmake -S "$work/consumer" -B "$work/consumer/build" -G Ninja >/dev/null &&
  cmake --build "$work/consumer/build" >/dev/null &&
  [ "$("$work/consumer/build/consumer")" = "$expected" ]; then
  pass "find_package(Lockweave): encipher(0, 0) = $expected"
else
  fail "CMake build against Lockweave::lockweave"
fi

echo "== remove"
apt-get remove -y -qq "${packages[@]}" >/dev/null
for package in "${packages[@]}"; do
  left=0
  while read -r path; do
    [ -e "$path" ] || [ -L "$path" ] || continue
    if [ -d "$path" ] && [ ! -L "$path" ]; then
      # A folder stays when another package owns it or it holds others' files.
      dpkg-query -S "$path" >/dev/null 2>&1 && continue
      held=$(find "$path" -mindepth 1 -maxdepth 1 -printf '%f ')
      if [ -n "$held" ]; then
        echo "  note: $path stays, holding $held"
        continue
      fi
    fi
    fail "$package left $path behind"
    left=$((left + 1))
  done <"$work/$package.files"
  if [ $left -eq 0 ]; then pass "$package removed: none of its files is left"; fi
done
if ldconfig -p | grep liblockweave >/dev/null; then
  fail "the linker's cache still lists liblockweave"
fi
# A package with a maintainer script that must run at the purge (a postrm) would stay
# known to dpkg as "config-files" (rc in dpkg -l) until purged; none may.
# dpkg, not apt: apt no longer finds the packages that left nothing behind.
known=0
for package in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Abbrev} ${Status}' "$package" 2>/dev/null || true)
  case "$status" in
    "" | un*) ;;
    *)
      fail "$package is still known to dpkg after apt-get remove: $status"
      known=$((known + 1))
      ;;
  esac
done
if [ $known -eq 0 ]; then pass "removed: dpkg knows none of the packages (no rc)"; fi

if ((failures > 0)); then
  echo "package-check: ${failures} check(s) failed" >&2
  exit 1
fi
echo "package-check: all checks passed"
