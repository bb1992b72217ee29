#!/usr/bin/env bash
# The dialogue on the screen: the Windows program in Wine's console and the Linux build in a
# terminal, each in a pane of a private tmux server, given the same keys. Both must show the
# same screens and leave the same files; keys that answer nothing change nothing; keys typed
# before the question answer it; the console is given back as it was found. Usage:
# wine_console_test.sh WINDOWS_PROGRAM LINUX_PROGRAM SAMPLE SCRATCH CONSOLE_STATE_PROBE
set -euo pipefail
windows=$1 linux=$2 sample=$3 scratch=$4 probe=$5
if [ ! -x "$linux" ]; then
  echo "no Linux program at $linux to compare with"
  exit 1
fi
if ! command -v tmux >/dev/null; then
  echo "skipped: no tmux"
  [ -z "${QUORVELT_SKIPPED:-}" ] || { mkdir -p "${QUORVELT_SKIPPED%/*}" && echo "no tmux" >"$QUORVELT_SKIPPED"; }
  exit 77
fi
rm -rf "$scratch"
mkdir -p "$scratch"
server="quorvelt-wine-$$"
trap 'tmux -L "$server" kill-server 2>/dev/null || true' EXIT
failures=0
cases=0

screen() { tmux -L "$server" capture-pane -p -t "$1:"; }

# Waits until the pane shows the text; false after 30 s.
wait_for() {
  local session=$1 text=$2 tries
  for ((tries = 0; tries < 300; tries++)); do
    screen "$session" | grep -qF -- "$text" && return 0
    sleep 0.1
  done
  return 1
}

start() {
  local session=$1 folder=$2
  shift 2
  # The pane's width is the console's: the line-fit rule must break the same lines.
  tmux -L "$server" new-session -d -s "$session" -x "${width:-80}" -y 25 -c "$folder" \
    "$(printf '%q ' "$@") sample.dir; echo \"[ended with \$?]\"; exec sleep 600"
}

# Runs one dialogue with both programs: KEYS_BEFORE are sent at once after the start, KEYS
# once the question shows (after the text PASTE, when set, pasted as tmux's paste-buffer -p
# does: marked where the program asked for marks), then ANSWER.
dialogue() {
  local title=$1 early=$2 keys=$3 answer=$4 expected=$5 side problem=""
  cases=$((cases + 1))
  for side in linux windows; do
    mkdir -p "$scratch/$title/$side"
    cp "$sample" "$scratch/$title/$side/SAMPLE.DIR"
  done
  start "$title-linux" "$scratch/$title/linux" "$linux"
  start "$title-windows" "$scratch/$title/windows" wine "$windows"
  for side in linux windows; do
    # shellcheck disable=SC2086
    [ -z "$early" ] || tmux -L "$server" send-keys -t "$title-$side:" $early
  done
  for side in linux windows; do
    wait_for "$title-$side" '(Y/N)?' || problem="$problem $side never asked"
  done
  if [ -n "$keys" ] || [ -n "${PASTE:-}" ]; then
    for side in linux windows; do
      [ -z "${PASTE:-}" ] || tmux -L "$server" set-buffer -b paste -- "$PASTE" \; \
        paste-buffer -p -d -b paste -t "$title-$side:"
      # shellcheck disable=SC2086
      [ -z "$keys" ] || tmux -L "$server" send-keys -t "$title-$side:" $keys
    done
    sleep 1
    for side in linux windows; do
      screen "$title-$side" >"$scratch/$title/$side.asked"
      grep -q 'ended with' "$scratch/$title/$side.asked" && problem="$problem $side took a key as an answer"
      cmp -s "$sample" "$scratch/$title/$side/SAMPLE.DIR" || problem="$problem $side changed the file early"
    done
    cmp -s "$scratch/$title/linux.asked" "$scratch/$title/windows.asked" ||
      problem="$problem different screens at the question"
  fi
  for side in linux windows; do
    # shellcheck disable=SC2086
    [ -z "$answer" ] || tmux -L "$server" send-keys -t "$title-$side:" $answer
    wait_for "$title-$side" '[ended with 0]' || problem="$problem $side did not end"
    screen "$title-$side" >"$scratch/$title/$side.screen"
    grep -qF "$expected" "$scratch/$title/$side.screen" || problem="$problem $side did not show $expected"
  done
  cmp -s "$scratch/$title/linux.screen" "$scratch/$title/windows.screen" ||
    problem="$problem different screens at the end"
  diff -r "$scratch/$title/linux" "$scratch/$title/windows" >/dev/null || problem="$problem different files"
  if [ -n "$problem" ]; then
    echo "FAILED $title:$problem"
    diff "$scratch/$title/linux.screen" "$scratch/$title/windows.screen" || true
    failures=$((failures + 1))
  else
    echo "ok $title"
  fi
}

dialogue yes-after-ignored-keys '' 'Up Down Left F1 F10 F12 Home PageDown Escape x C-c M-y Enter' y 'Sort complete!'
dialogue upper-yes '' '' Y 'Sort complete!'
dialogue no '' 'F5' n 'Sort aborted...'
dialogue upper-no '' '' N 'Sort aborted...'
dialogue typed-ahead y '' '' 'Sort complete!'
width=33 dialogue narrow-console '' F2 y 'complete!'
# Wine's console cannot read the marks around a paste: it reports them as it reports every
# sequence it cannot read (tmux's Home among them), as a key without character, key or scan
# code, which types nothing and changes nothing. So under Wine a paste is typed keys, and this
# one holds no answer; the answer after it, and after a lone Home, counts on both sides.
PASTE=$'hello, world\n' dialogue paste-then-yes '' '' y 'Sort complete!'
PASTE=$'hello, world\n' dialogue paste-then-no '' '' n 'Sort aborted...'
dialogue unreadable-key-then-yes '' Home y 'Sort complete!'

# The wait for the answer sleeps on the console handle: over two seconds at the question the
# program uses (next to) no processor time.
idle_at_question() {
  local session=idle problem="" pane program before after
  cases=$((cases + 1))
  mkdir -p "$scratch/idle"
  cp "$sample" "$scratch/idle/SAMPLE.DIR"
  start "$session" "$scratch/idle" wine "$windows"
  wait_for "$session" '(Y/N)?' || problem=" never asked"
  pane=$(tmux -L "$server" display-message -p -t "$session:" '#{pane_pid}')
  program=$(ps -o pid= --ppid "$pane" | head -n 1 | tr -d ' ')
  if [ -z "$problem" ] && [ -n "$program" ]; then
    before=$(awk '{print $14 + $15}' "/proc/$program/stat")
    sleep 2
    after=$(awk '{print $14 + $15}' "/proc/$program/stat")
    # Clock ticks, 100 a second: a loop that polls would use most of 200.
    [ $((after - before)) -le 5 ] || problem=" used $((after - before)) ticks while waiting"
  else
    problem="$problem no program process found"
  fi
  tmux -L "$server" send-keys -t "$session:" n
  wait_for "$session" '[ended with 0]' || problem="$problem did not end"
  if [ -n "$problem" ]; then
    echo "FAILED idle-at-question:$problem"
    failures=$((failures + 1))
  else
    echo "ok idle-at-question"
  fi
}
idle_at_question

# The answer and a command typed at once, in Wine's command prompt: the program takes the keys
# up to the answer and leaves the rest in the console, so the prompt gets the command whole.
keys_after_answer() {
  local session=keys-after folder="$scratch/keys-after" problem=""
  cases=$((cases + 1))
  mkdir -p "$folder"
  cp "$sample" "$folder/SAMPLE.DIR"
  cp "$windows" "$folder/quorvelt.exe"
  tmux -L "$server" new-session -d -s "$session" -x 80 -y 25 -c "$folder" "wine cmd; exec sleep 600"
  wait_for "$session" '>' || problem=" no prompt"
  tmux -L "$server" send-keys -t "$session:" 'quorvelt.exe sample.dir' Enter
  wait_for "$session" '(Y/N)?' || problem="$problem never asked"
  tmux -L "$server" send-keys -t "$session:" -l 'necho kept$((6*7))'
  wait_for "$session" 'Sort aborted...' || problem="$problem not aborted"
  sleep 1
  tmux -L "$server" send-keys -t "$session:" Enter
  wait_for "$session" 'kept$((6*7))' || problem="$problem the prompt did not get the command"
  screen "$session" | grep -qx 'kept$((6\*7))' || problem="$problem the command did not run"
  if [ -n "$problem" ]; then
    echo "FAILED keys-after-answer:$problem"
    screen "$session" || true
    failures=$((failures + 1))
  else
    echo "ok keys-after-answer"
  fi
}
keys_after_answer

# Two runs in one console, the first answered N and the second Y: the console's modes and code
# pages before, between and after them are the same.
console_given_back() {
  local session=given-back folder="$scratch/given-back" problem=""
  cases=$((cases + 1))
  mkdir -p "$folder"
  cp "$sample" "$folder/SAMPLE.DIR"
  cp "$windows" "$folder/quorvelt.exe"
  cp "$probe" "$folder/probe.exe"
  tmux -L "$server" new-session -d -s "$session" -x 80 -y 25 -c "$folder" \
    "wine cmd /c 'probe.exe > before.txt & quorvelt.exe sample.dir & probe.exe > between.txt & quorvelt.exe sample.dir & probe.exe > after.txt'; echo '[ended with 0]'; exec sleep 600"
  wait_for "$session" '(Y/N)?' || problem=" never asked"
  tmux -L "$server" send-keys -t "$session:" n
  local tries
  # The second run clears the screen of the first one's answer and asks again.
  for ((tries = 0; tries < 300; tries++)); do
    [ -s "$folder/between.txt" ] && ! screen "$session" | grep -qF 'Sort aborted...' &&
      screen "$session" | grep -qF '(Y/N)?' && break
    sleep 0.1
  done
  [ "$tries" -lt 300 ] || problem="$problem never asked again"
  tmux -L "$server" send-keys -t "$session:" y
  wait_for "$session" '[ended with 0]' || problem="$problem did not end"
  grep -q 'input 1' "$folder/before.txt" || problem="$problem no console state read"
  cmp -s "$folder/before.txt" "$folder/between.txt" || problem="$problem not given back after N"
  cmp -s "$folder/before.txt" "$folder/after.txt" || problem="$problem not given back after Y"
  cmp -s "$sample" "$folder/SAMPLE.OLD" || problem="$problem second run did not sort"
  if [ -n "$problem" ]; then
    echo "FAILED console-given-back:$problem"
    cat "$folder"/*.txt || true
    failures=$((failures + 1))
  else
    echo "ok console-given-back"
  fi
}
console_given_back

echo "$((cases - failures)) passed, $failures failed"
[ "$failures" -eq 0 ]
