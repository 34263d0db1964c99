# Sourced by the wine checks: starts a virtual X server (Xvfb) on a display number that
# no other X server of this machine uses, and exports DISPLAY.
#
#   start_virtual_display FOLDER
#
# Xvfb picks the first free number itself (-displayfd), so that two checks running at
# once, of this tree or another, never share a screen: on a shared one the keys of one
# check's xdotool reach the other's windows, which have the same caption. Sets
# xvfb_pid; returns 1 when no X server came up within 30 s.
start_virtual_display() {
  local number_file="$1/display-number"
  : >"${number_file}"
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"${number_file}" >/dev/null 2>&1 &
  xvfb_pid=$!
  local number=""
  for _ in $(seq 300); do
    number="$(tr -dc '0-9' <"${number_file}")"
    [[ -n "${number}" ]] && break
    kill -0 "${xvfb_pid}" 2>/dev/null || break
    sleep 0.1
  done
  if [[ -z "${number}" ]]; then
    echo "no virtual X server came up" >&2
    return 1
  fi
  export DISPLAY=":${number}"
  echo "== virtual display ${DISPLAY}"
}
