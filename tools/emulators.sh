#!/usr/bin/env bash
# The game in real terminal emulators, for a release: each emulator found
# installed is started on a virtual X server (Xvfb) with a shell, the game
# is started from that shell and one turn is played through xdotool, and
# three screenshots are saved:
#
#   build/emulators/<emulator>-title.png   the title screen
#   build/emulators/<emulator>-board.png   the board settled after the spin
#   build/emulators/<emulator>-shell.png   the shell after the game
#
# with the emulator's own messages in build/emulators/<emulator>.log.
# Judge the pictures by eye: the glyphs, the board centred in the 80 x 25
# window, its colours, and the shell's screen whole after the game.
#
#   tools/emulators.sh            every emulator below that is installed
#   tools/emulators.sh NAME...    only those named (names as listed below)
#
# kitty and alacritty draw through OpenGL; under Xvfb they get Mesa's
# software renderer.  An emulator that cannot start is reported and skipped.
# Not part of .ci/run: it needs the emulators themselves.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/deps.sh xvfb xdotool imagemagick x11-apps libgl1-mesa-dri dbus-daemon fonts-dejavu-core
tools/play.sh --build
out=build/emulators
rm -rf "$out"
mkdir -p "$out"

# ---- The emulators: NAME, then the command that starts it at 80 x 25 with
# ---- the shell in "${shell[@]}".  One font for all (DejaVu Sans Mono,
# ---- which has every glyph of the board), so that the pictures compare.
names=(xterm xterm-256color urxvt urxvt-rxvt st kitty alacritty xfce4-terminal)
shell=(env PS1='$ ' bash --norc --noprofile -i)
font=Monospace
size=11

installed() {
  case $1 in
    xterm | xterm-256color) command -v xterm ;;
    urxvt | urxvt-rxvt) command -v urxvt ;;
    st) command -v stterm || command -v st ;;
    *) command -v "$1" ;;
  esac >/dev/null
}

# The command line of emulator $1, into the array cmd.
command_of() {
  case $1 in
    xterm) cmd=(xterm -geometry 80x25 -fa "$font" -fs "$size" -tn xterm -e "${shell[@]}") ;;
    xterm-256color)
      cmd=(xterm -geometry 80x25 -fa "$font" -fs "$size" -tn xterm-256color -e "${shell[@]}") ;;
    urxvt) cmd=(urxvt -geometry 80x25 -fn "xft:$font:size=$size" -e "${shell[@]}") ;;
    # TERM=rxvt: 8 colours, in a terminal that does not answer the colour
    # read-back, so the 8-colour choice shows.
    urxvt-rxvt) cmd=(urxvt -geometry 80x25 -fn "xft:$font:size=$size" -tn rxvt -e "${shell[@]}") ;;
    st) cmd=("$(command -v stterm || command -v st)" -g 80x25 -f "$font:size=$size" -e "${shell[@]}") ;;
    kitty)
      cmd=(kitty --config NONE -o remember_window_size=no -o initial_window_width=80c
           -o initial_window_height=25c -o font_family="$font" -o font_size="$size" "${shell[@]}") ;;
    alacritty)
      cmd=(alacritty -o window.dimensions.columns=80 -o window.dimensions.lines=25
           -o font.normal.family="$font" -o font.size="$size" -e "${shell[@]}") ;;
    xfce4-terminal)
      # Its own session bus: the terminal asks for one, and none runs here.
      cmd=(dbus-run-session -- xfce4-terminal --disable-server --geometry 80x25 --font "$font $size"
           --hide-menubar --hide-toolbar -x "${shell[@]}") ;;
    *) return 1 ;;
  esac
}

# ---- The X server, and the emulator running on it (with all it started),
# ---- ended on any exit.
xvfb_pid=
emulator_pid=
stop_emulator() {
  if [ -n "$emulator_pid" ]; then
    kill -- "-$emulator_pid" 2>/dev/null || true
    wait "$emulator_pid" 2>/dev/null || true
    emulator_pid=
  fi
}
finish() {
  stop_emulator
  [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true
}
trap finish EXIT

# A display of its own, away from the low numbers that desktops and other
# scripts take: the first from :60 on whose server starts and answers.
start_xvfb() {
  local n
  for n in $(seq 60 99); do
    if [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ]; then continue; fi
    Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >"$out/xvfb.log" 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 40); do
      if DISPLAY=:$n xdotool getdisplaygeometry >/dev/null 2>&1; then
        export DISPLAY=:$n
        return 0
      fi
      kill -0 "$xvfb_pid" 2>/dev/null || break
      sleep 0.25
    done
    kill "$xvfb_pid" 2>/dev/null || true
    xvfb_pid=
  done
  cat "$out/xvfb.log"
  echo "Xvfb did not start" >&2
  exit 1
}
start_xvfb
export LIBGL_ALWAYS_SOFTWARE=1  # Mesa's software OpenGL for kitty and alacritty

# The visible top-level windows, one id a line.
windows() { xdotool search --maxdepth 1 --onlyvisible --name '' 2>/dev/null | sort || true; }

# Waits for a window of the emulator that is not among those of $1 (a list
# taken before it started) and at least 200 pixels wide; prints its id.
new_window() {
  local before=$1 w width
  for _ in $(seq 60); do
    kill -0 "$emulator_pid" 2>/dev/null || return 1
    for w in $(comm -13 <(printf '%s\n' "$before") <(windows)); do
      width=$(xdotool getwindowgeometry "$w" 2>/dev/null | awk '/Geometry/ {split($2, g, "x"); print g[1]}')
      if [ "${width:-0}" -ge 200 ]; then
        echo "$w"
        return 0
      fi
    done
    sleep 0.5
  done
  return 1
}

# Waits until the window's picture has stayed the same for a second (at
# most $2 seconds), so that a drawing or a spin is over.
settle() {
  local w=$1 limit=$2 last="" now same=0
  for _ in $(seq $((limit * 4))); do
    sleep 0.25
    now=$(xwd -silent -id "$w" 2>/dev/null | md5sum)
    if [ "$now" = "$last" ]; then
      same=$((same + 1))
      [ "$same" -lt 4 ] || return 0
    else
      same=0
      last=$now
    fi
  done
}

shot() { import -window "$1" "$out/$2.png"; }

# The five commonest colours of a picture, commonest first: on the board,
# after the emulator's own background around it, the window's blue, the bet
# boxes' brown and the strip's green.
commonest() {
  convert "$1" -format %c histogram:info:- | sort -rn | head -n 5 |
    sed -E 's/.*(#[0-9A-Fa-f]{6}).*/\1/' | tr '\n' ' ' | sed 's/ $//'
}

keys() { xdotool key --delay 60 "$@"; }
typed() { xdotool type --delay 60 -- "$1"; }

# Plays one turn in emulator $1 and takes its three pictures.
play_in() {
  local name=$1 before w
  command_of "$name"
  before=$(windows)
  # In a process group of its own, which is ended with it.
  setsid "${cmd[@]}" >"$out/$name.log" 2>&1 &
  emulator_pid=$!
  if ! w=$(new_window "$before"); then
    if kill -0 "$emulator_pid" 2>/dev/null; then
      echo "$name: cannot start: no window within 30 s ($out/$name.log)"
    else
      wait "$emulator_pid" && status=0 || status=$?
      emulator_pid=
      echo "$name: cannot start: it ended with status $status ($out/$name.log):"
      tail -n 5 "$out/$name.log" | sed 's/^/    /'
    fi
    stop_emulator
    return 0
  fi
  xdotool windowfocus --sync "$w" 2>/dev/null || true
  settle "$w" 10
  # shellcheck disable=SC2016  # expanded by the emulator's shell
  typed 'echo "The shell before the game: TERM=$TERM COLORTERM=$COLORTERM."; build/release/marvon'
  keys Return
  settle "$w" 10
  shot "$w" "$name-title"
  keys space
  settle "$w" 10
  # One turn: 10 on 45, nothing on 20, 10, 5 and 2, 5 on 1; then the spin.
  typed 10
  keys Return Return Return Return Return
  typed 5
  keys Return
  settle "$w" 40
  shot "$w" "$name-board"
  # The next turn, ended at its first prompt by a negative stake.
  keys space
  settle "$w" 10
  typed -1
  keys Return
  settle "$w" 5
  shot "$w" "$name-shell"
  typed exit
  keys Return
  for _ in $(seq 20); do
    kill -0 "$emulator_pid" 2>/dev/null || break
    sleep 0.25
  done
  stop_emulator
  echo "$name: $out/$name-title.png, $name-board.png, $name-shell.png;" \
    "the board's commonest colours: $(commonest "$out/$name-board.png")"
}

chosen=("$@")
[ ${#chosen[@]} -gt 0 ] || chosen=("${names[@]}")
for name in "${chosen[@]}"; do
  if ! command_of "$name"; then
    echo "$name: not an emulator this script knows (${names[*]})" >&2
    exit 2
  fi
  if ! installed "$name"; then
    echo "$name: not installed"
    continue
  fi
  play_in "$name"
done
