#!/usr/bin/env bash
# The Windows program under Wine while others are at work on its file: a second run at the same
# time, another program that holds the file open in each sharing mode; names that no file can
# have or that lie in folders; the access list the sorted file gets. Standard streams are
# redirected, answers come from standard input. Usage: wine_files_test.sh WINDOWS_PROGRAM
# LINUX_PROGRAM SAMPLE SCRATCH CONSOLE_STATE_PROBE OTHER_PROGRAM
set -euo pipefail
windows=$1 linux=$2 sample=$3 scratch=$4 other=$6
if [ ! -x "$linux" ]; then
  echo "no Linux program at $linux to sort the sample with"
  exit 1
fi
rm -rf "$scratch"
mkdir -p "$scratch"
failures=0
# A case that cannot run here; the script then ends as skipped, saying why (also in
# QUORVELT_SKIPPED, where ctest gives one), unless a case failed.
skipped=""
cases=0
work='TEMP$$$$.$$$'

# The sample as the Linux program sorts it: what every sort here must leave.
mkdir "$scratch/linux"
cp "$sample" "$scratch/linux/SAMPLE.DIR"
(cd "$scratch/linux" && echo y | "$linux" sample.dir >/dev/null)
sorted="$scratch/linux/SAMPLE.DIR"

# Runs the Windows program in a folder with the answer y; its output goes to FOLDER.out, line
# ends made Linux's.
sort_in() {
  local folder=$1 out=$2
  shift 2
  (cd "$folder" && echo y | wine "$windows" "$@" >"$out" 2>&1) || true
  sed -i 's/\r$//' "$out"
}

report() {
  local title=$1 problem=$2 out=${3:-}
  cases=$((cases + 1))
  if [ -n "$problem" ]; then
    echo "FAILED $title:$problem"
    [ -z "$out" ] || tail -n 3 "$out"
    failures=$((failures + 1))
  else
    echo "ok $title"
  fi
}

# The folder holds the directory file, unchanged, and nothing else: nothing moved.
untouched() {
  local folder=$1
  cmp -s "$sample" "$folder/SAMPLE.DIR" || echo " the file changed"
  [ "$(ls -A "$folder")" = SAMPLE.DIR ] || echo " left behind: $(ls -A "$folder" | tr '\n' ' ')"
}

# The folder holds the sorted file and the old one as its backup, and nothing else.
sorted_in() {
  local folder=$1
  cmp -s "$sorted" "$folder/SAMPLE.DIR" || echo " not sorted"
  cmp -s "$sample" "$folder/SAMPLE.OLD" || echo " no backup of the old file"
  [ "$(ls -A "$folder" | tr '\n' ' ')" = "SAMPLE.DIR SAMPLE.OLD " ] ||
    echo " files: $(ls -A "$folder" | tr '\n' ' ')"
}

# Two runs on one file, the second from another folder, started while the first is held at
# the flush of its work file (after it has taken the file's lock): the second is told, and
# changes nothing; a reader is never kept out; the first sorts.
two_runs() {
  local folder="$scratch/two-runs" problem="" first tries
  if ! command -v strace >/dev/null; then
    skipped="two-runs: no strace to hold the first run"
    return
  fi
  mkdir -p "$folder/files" "$folder/elsewhere"
  cp "$sample" "$folder/files/SAMPLE.DIR"
  (cd "$folder/files" && echo y | strace -f -qq -o /dev/null -e trace=fsync,fdatasync \
    -e inject=fsync:delay_exit=4000000 -e inject=fdatasync:delay_exit=4000000 \
    wine "$windows" sample.dir >"$folder/first.out" 2>&1) &
  first=$!
  for ((tries = 0; tries < 300; tries++)); do
    [ "$(stat -c %s "$folder/files/$work" 2>/dev/null || echo 0)" = 15050 ] && break
    sleep 0.05
  done
  [ "$tries" -lt 300 ] || problem=" the first run never wrote its work file"
  sleep 0.3
  sort_in "$folder/elsewhere" "$folder/second.out" '..\files\sample.dir'
  (cd "$folder/files" && wine "$other" read SAMPLE.DIR >"$folder/reader.out" 2>&1) || true
  [ -e "$folder/files/$work" ] || problem="$problem the first run was not held long enough"
  wait "$first" || true
  sed -i 's/\r$//' "$folder/first.out"
  grep -qx 'File error occured...aborting' "$folder/second.out" ||
    problem="$problem no error line for the second run"
  grep -qxF 'quorvelt: ..\files\sample.dir is in use by another run of quorvelt or another program: wait until it has ended and sort again' \
    "$folder/second.out" || problem="$problem the second run did not say why"
  grep -qF 'read 15050 bytes' "$folder/reader.out" || problem="$problem a reader was kept out"
  grep -qx 'Sort complete!' "$folder/first.out" || problem="$problem the first run did not sort"
  problem="$problem$(sorted_in "$folder/files")"
  [ -z "$(ls -A "$folder/elsewhere")" ] || problem="$problem the second run left files"
  report two-runs "$problem" "$folder/second.out"
}
two_runs

# Another program holds the file open with the sharing given. Without read sharing the file
# cannot be read; without delete sharing, neither the backup nor the new file can take its
# names: both are found before anything moves. The name in the reason is as typed: the file
# was never opened.
held() {
  local sharing=$1 title="held-sharing-$1" folder problem="" holder
  folder="$scratch/$title/files"
  mkdir -p "$folder"
  cp "$sample" "$folder/SAMPLE.DIR"
  mkfifo "$scratch/$title/hold"
  (cd "$folder" && wine "$other" hold SAMPLE.DIR "$sharing" <"$scratch/$title/hold" \
    >"$scratch/$title/holder.out" 2>&1) &
  holder=$!
  exec {keep}>"$scratch/$title/hold"
  local tries
  for ((tries = 0; tries < 300; tries++)); do
    grep -q held "$scratch/$title/holder.out" 2>/dev/null && break
    sleep 0.05
  done
  if grep -q '^held' "$scratch/$title/holder.out"; then
    sort_in "$folder" "$scratch/$title/out" sample.dir
  else
    problem=" the other program did not hold the file"
  fi
  exec {keep}>&-
  wait "$holder" || true
  if [[ $sharing == *r*d ]]; then
    grep -qx 'Sort complete!' "$scratch/$title/out" || problem="$problem not sorted"
    problem="$problem$(sorted_in "$folder")"
  else
    grep -qx 'File error occured...aborting' "$scratch/$title/out" || problem="$problem no error line"
    grep -qxF 'quorvelt: sample.dir is in use by another program: close it there and sort again' \
      "$scratch/$title/out" || problem="$problem not told why"
    problem="$problem$(untouched "$folder")"
  fi
  report "$title" "$problem" "$scratch/$title/out"
}
# Read and write sharing is what most programs give; with read and delete sharing the names
# move, and the other program keeps the old file open under the backup name.
for sharing in - r rw w d rd rwd; do held "$sharing"; done

# Names that no file can have: told so, and nothing changes. The quotes stand in the name
# itself here, escaped on the command line.
invalid() {
  local title=$1 name=$2 folder="$scratch/$1/files" problem=""
  mkdir -p "$folder"
  cp "$sample" "$folder/SAMPLE.DIR"
  sort_in "$folder" "$scratch/$title/out" "$name"
  grep -q '^quorvelt: .* is not a valid file name: ' "$scratch/$title/out" || problem=" not told why"
  grep -q 'not a regular file' "$scratch/$title/out" && problem="$problem called a device"
  problem="$problem$(untouched "$folder")"
  report "$title" "$problem" "$scratch/$title/out"
}
invalid quoted-name '"SAMPLE.DIR"'
invalid star 'SAMPLE.*'
invalid question-mark 'SAMPL?.DIR'
invalid trailing-backslash 'SAMPLE.DIR\'

# Names that Windows keeps for devices, in either letter case and with or without an
# extension: one answer for all, whether or not the device is there to open, and nothing
# changes. The reason line ends in CR LF, as every line on Windows does.
device() {
  local name=$1 title="device-$1" folder problem="" line
  folder="$scratch/$title/files"
  mkdir -p "$folder"
  cp "$sample" "$folder/SAMPLE.DIR"
  (cd "$folder" && echo y | wine "$windows" "$name" >"$scratch/$title/out" 2>"$scratch/$title/err") ||
    true
  printf -v line 'quorvelt: %s is not a regular file (a device, FIFO or socket)\r' "$name"
  grep -qxF -- "$line" "$scratch/$title/err" || problem=" not told why in one CR LF line"
  problem="$problem$(untouched "$folder")"
  report "$title" "$problem" "$scratch/$title/err"
}
for name in CON con LPT1 NUL AUX.DIR COM1.DIR prn.dir; do device "$name"; done

# Names in reasons are written with Windows' separator, however they were typed.
separators() {
  local title=$1 name=$2 reason=$3 folder="$scratch/$1/files" problem=""
  mkdir -p "$folder/sub"
  sort_in "$folder" "$scratch/$title/out" "$name"
  grep -qxF "quorvelt: $reason" "$scratch/$title/out" || problem=" reason not as expected"
  report "$title" "$problem" "$scratch/$title/out"
}
separators backslash 'sub\missing.dir' 'sub\missing.dir: No such file or directory'
separators slash 'sub/missing.dir' 'sub\missing.dir: No such file or directory'
drive=$(winepath -w "$scratch/drive-letter/files" | tr '\\' /)
separators drive-letter "$drive/sub/missing.dir" "${drive//\//\\}\\sub\\missing.dir: No such file or directory"

# The sorted file gets the old one's access list, not the folder's for a new file: a private
# file (no access for others) stays private, as Windows programs see it.
access_list() {
  local folder="$scratch/access-list/files" problem="" before after fresh
  mkdir -p "$folder"
  cp "$sample" "$folder/SAMPLE.DIR"
  chmod 600 "$folder/SAMPLE.DIR"
  touch "$folder/FRESH.TXT"
  before=$(cd "$folder" && wine "$other" access SAMPLE.DIR | tr -d '\r')
  fresh=$(cd "$folder" && wine "$other" access FRESH.TXT | tr -d '\r')
  rm "$folder/FRESH.TXT"
  sort_in "$folder" "$scratch/access-list/out" sample.dir
  after=$(cd "$folder" && wine "$other" access SAMPLE.DIR | tr -d '\r')
  [[ $before == D:* ]] || problem=" no access list read: $before"
  [ "$before" != "$fresh" ] || problem="$problem a new file's list is the private one already"
  [ "$after" = "$before" ] || problem="$problem the sorted file's list is $after, not $before"
  grep -qx 'Sort complete!' "$scratch/access-list/out" || problem="$problem not sorted"
  report access-list "$problem" "$scratch/access-list/out"
}
access_list

echo "$((cases - failures)) passed, $failures failed"
[ "$failures" -eq 0 ] || exit 1
if [ -n "$skipped" ]; then
  echo "skipped: $skipped"
  [ -z "${QUORVELT_SKIPPED:-}" ] || { mkdir -p "${QUORVELT_SKIPPED%/*}" && echo "$skipped" >"$QUORVELT_SKIPPED"; }
  exit 77
fi
