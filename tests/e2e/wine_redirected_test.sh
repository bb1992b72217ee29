#!/usr/bin/env bash
# The Windows program under Wine beside the Linux build, standard streams redirected: for many
# folders, answers and names, both leave the same bytes in every file and write the same
# output. Usage: wine_redirected_test.sh WINDOWS_PROGRAM LINUX_PROGRAM SAMPLE SCRATCH
set -euo pipefail
windows=$1 linux=$2 sample=$3 scratch=$4
if [ ! -x "$linux" ]; then
  echo "no Linux program at $linux to compare with"
  exit 1
fi
# Wine gives the files it makes the umask's modes (Windows has no others), its server's, while
# the Linux program gives them the old file's: the modes compared are those of the usual umask
# (022, which the server runs under too: tests/wine_tests.cmake), whatever the caller's.
umask 022
rm -rf "$scratch"
mkdir -p "$scratch"
failures=0

# A directory of random bytes in which about a third of the entries are empty, some names are
# repeated and some differ only in case, so that every rule of the order is exercised.
make_folder() {
  local file=$1 entry offset
  head -c 15050 /dev/urandom >"$file"
  for ((entry = 0; entry < 200; entry++)); do
    offset=$((250 + 74 * entry))
    case $((RANDOM % 6)) in
      0 | 1) printf ' ' | dd of="$file" bs=1 seek=$offset conv=notrunc status=none ;;
      2) printf 'Same name' | dd of="$file" bs=1 seek=$offset conv=notrunc status=none ;;
      3) printf 'same NAME' | dd of="$file" bs=1 seek=$offset conv=notrunc status=none ;;
    esac
  done
}

# Runs both programs in folders of their own holding the same files (those of the case's
# "given" folder), with the same input, and compares everything they leave. The Linux build's
# output must hold the expected text, so that a case cannot pass by failing alike on both.
compare() {
  local title=$1 input=$2 expected=$3
  shift 3
  local case_dir="$scratch/$title"
  cp -a "$case_dir/given" "$case_dir/linux"
  cp -a "$case_dir/given" "$case_dir/windows"
  (cd "$case_dir/linux" && printf '%b' "$input" | "$linux" "$@" >../linux.out 2>&1) || true
  if [ -n "${RAW_TAIL:-}" ]; then
    # The command line as typed at the Windows prompt, quotes and all: Wine would quote the
    # arguments it is given again, a batch file hands the line over as it is.
    printf '@%s %s\r\n' "$(winepath -w "$windows")" "$RAW_TAIL" >"$case_dir/run.bat"
    (cd "$case_dir/windows" && printf '%b' "$input" |
      wine cmd /c "$(winepath -w "$case_dir/run.bat")" >../windows.out 2>&1) || true
  else
    (cd "$case_dir/windows" && printf '%b' "$input" | wine "$windows" "$@" >../windows.out 2>&1) || true
  fi
  local problem=""
  # What the platform decides: standard error in text mode ends its line with CR LF.
  sed -i 's/^\(quorvelt: .*\)\r$/\1/' "$case_dir/windows.out"
  grep -qF "$expected" "$case_dir/linux.out" || problem="no \"$expected\" in the output"
  cmp -s "$case_dir/linux.out" "$case_dir/windows.out" || problem="$problem different output"
  diff -r "$case_dir/linux" "$case_dir/windows" >/dev/null || problem="$problem different files"
  [ "$(cd "$case_dir/linux" && find . -printf '%p %m\n' | sort)" = \
    "$(cd "$case_dir/windows" && find . -printf '%p %m\n' | sort)" ] || problem="$problem different permissions"
  if [ -n "$problem" ]; then
    echo "FAILED $title:$problem"
    diff <(od -c "$case_dir/linux.out") <(od -c "$case_dir/windows.out") | head -20 || true
    diff -r "$case_dir/linux" "$case_dir/windows" | head -5 || true
    failures=$((failures + 1))
  else
    echo "ok $title"
  fi
}

given() { mkdir -p "$scratch/$1/given"; }

for ((n = 1; n <= 12; n++)); do
  given "random$n"
  make_folder "$scratch/random$n/given/PHONES.DIR"
  compare "random$n" 'y' 'Sort complete!' phones.dir
done

answer() {
  given "$1"
  cp "$sample" "$scratch/$1/given/SAMPLE.DIR"
  compare "$1" "$2" "$3" sample.dir
}
answer yes y 'Sort complete!'
answer upper-yes Y 'Sort complete!'
answer no n 'Sort aborted...'
answer upper-no N 'Sort aborted...'
answer other-keys-first 'x\x1b q\r\0Hy' 'Sort complete!'
answer no-answer '' '(Y/N)?'

given usage
compare usage 'y' 'Usage: QUORVELT'
given missing
compare missing 'y' 'File not found' nothere.dir
given short
head -c 15049 "$sample" >"$scratch/short/given/SHORT.DIR"
compare short 'y' 'Sort complete!' short.dir
given backup-exists
cp "$sample" "$scratch/backup-exists/given/SAMPLE.DIR"
cp "$sample" "$scratch/backup-exists/given/SAMPLE.OLD"
compare backup-exists 'y' 'File error' sample.dir
given in-folder
mkdir "$scratch/in-folder/given/sub"
cp "$sample" "$scratch/in-folder/given/sub/SAMPLE.DIR"
compare in-folder 'y' 'Sort complete!' sub/sample.dir
given backslash-folder
mkdir "$scratch/backslash-folder/given/sub"
cp "$sample" "$scratch/backslash-folder/given/sub/SAMPLE.DIR"
compare backslash-folder 'y' 'Sort complete!' 'sub\sample.dir'
# The backup keeps the read-only attribute, the sorted file is writable, on both.
given read-only
cp "$sample" "$scratch/read-only/given/SAMPLE.DIR"
chmod 444 "$scratch/read-only/given/SAMPLE.DIR"
compare read-only 'y' 'Sort complete!' sample.dir
# A run cut off just after it made the backup name left it as a second name of the read-only
# directory file: the next run removes that name and sorts.
given read-only-second-name
cp "$sample" "$scratch/read-only-second-name/given/SAMPLE.DIR"
chmod 444 "$scratch/read-only-second-name/given/SAMPLE.DIR"
ln "$scratch/read-only-second-name/given/SAMPLE.DIR" "$scratch/read-only-second-name/given/SAMPLE.OLD"
compare read-only-second-name 'y' 'Sort complete!' sample.dir
# A name beyond ASCII reaches the file: Wine hands the argument over as UTF-16, the program
# takes it back to UTF-8 (only a-z are raised). On disk in capitals: the backup's letters
# follow the disk on both.
given beyond-ascii
cp "$sample" "$scratch/beyond-ascii/given/$(printf '\xc3\xa4PFEL.DIR')"
LC_ALL=C.UTF-8 compare beyond-ascii 'y' 'Sort complete!' "$(printf '\xc3\xa4pfel.dir')"

# Quotes on the Windows command line are undone as the C runtime does, as a shell does on Linux:
# only the first word of what is left names the file, on both.
given quoted
cp "$sample" "$scratch/quoted/given/SAMPLE.DIR"
RAW_TAIL='"sample.dir"' compare quoted 'y' 'Sort complete!' sample.dir
given quoted-blank
cp "$sample" "$scratch/quoted-blank/given/MY LIST.DIR"
RAW_TAIL='"my list.dir"' compare quoted-blank 'y' 'File not found' 'my list.dir'
given quoted-folder
mkdir "$scratch/quoted-folder/given/sub"
cp "$sample" "$scratch/quoted-folder/given/sub/SAMPLE.DIR"
RAW_TAIL='"sub\sample.dir" x' compare quoted-folder 'y' 'Sort complete!' 'sub\sample.dir' x

# A full Windows name, drive letter and all, from another folder: Windows only, so compared
# with the Linux build's sort of the same file in the "yes" case.
mkdir -p "$scratch/drive-letter/windows" "$scratch/drive-letter/elsewhere"
cp "$sample" "$scratch/drive-letter/windows/SAMPLE.DIR"
full_name=$(winepath -w "$scratch/drive-letter/windows/SAMPLE.DIR")
(cd "$scratch/drive-letter/elsewhere" && echo y | wine "$windows" "$full_name" >../windows.out 2>&1) || true
if grep -qF 'Sort complete!' "$scratch/drive-letter/windows.out" &&
  cmp -s "$scratch/yes/linux/SAMPLE.DIR" "$scratch/drive-letter/windows/SAMPLE.DIR" &&
  cmp -s "$sample" "$scratch/drive-letter/windows/SAMPLE.OLD"; then
  echo "ok drive-letter"
else
  echo "FAILED drive-letter: $full_name not sorted as on Linux"
  cat "$scratch/drive-letter/windows.out"
  failures=$((failures + 1))
fi

passed=$(find "$scratch" -mindepth 1 -maxdepth 1 -type d | wc -l)
echo "$((passed - failures)) passed, $failures failed"
[ "$failures" -eq 0 ]
