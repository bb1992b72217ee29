# Sourced by the set-up commands (examples/try, tests/run) and by .ci/run. Each names what it
# needs with need_command and need_file, then calls install_missing, which installs what is
# missing from Debian's archive, or, where there is no apt-get, names it and stops.

missing_packages=()

# Everything the README's two set-up commands need, both together: the one line that root runs
# for a user without sudo (the README shows it; each command prints it where it stops).
setup_packages=(cmake dosfstools exfat-fuse exfatprogs fuse3 g++ libgtest-dev libncurses-dev
  ncurses-term ninja-build strace tmux)
setup_line="apt-get update && apt-get install --no-install-recommends ${setup_packages[*]}"

# How long to wait for another package manager (an upgrade, another install) to let go of
# the package database, in seconds, before giving up.
apt_lock_wait=1800

# need_command COMMAND PACKAGE: PACKAGE is wanted unless COMMAND is on the PATH.
need_command() { command -v "$1" >/dev/null 2>&1 || missing_packages+=("$2"); }

# need_file PATH PACKAGE: PACKAGE is wanted unless PATH exists.
need_file() { [ -e "$1" ] || missing_packages+=("$2"); }

# apt_update [sudo]: apt-get update, which gives up at once while another process holds the
# lists' lock (apt waits only for dpkg's): tried again every few seconds, for as long as
# apt_lock_wait allows.
apt_update() {
  local errors waited=0
  until errors=$("$@" env LC_ALL=C apt-get update -qq 2>&1 >/dev/null </dev/null); do
    if ! grep -q 'Could not get lock' <<<"$errors" || [ $waited -ge $apt_lock_wait ]; then
      printf '%s\n' "$errors" >&2
      return 1
    fi
    [ $waited -gt 0 ] || echo "Another program is using the package manager; waiting for it..."
    sleep 5
    waited=$((waited + 5))
  done
  [ -z "$errors" ] || printf '%s\n' "$errors" >&2
}

# install_missing PURPOSE: PURPOSE says what the packages are for, as in "to build quorvelt".
install_missing() {
  local purpose=$1
  [ ${#missing_packages[@]} -gt 0 ] || return 0
  local list="${missing_packages[*]}"
  if ! command -v apt-get >/dev/null 2>&1; then
    echo "Missing $purpose (Debian's package names): $list" >&2
    echo "There is no apt-get here: install the same with this system's package manager, then run this again." >&2
    exit 1
  fi
  local as_root=()
  if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null 2>&1; then
      echo "Missing $purpose: $list" >&2
      echo "There is no sudo here. Have root run this line once, for both examples/try and tests/run:" >&2
      echo "    $setup_line" >&2
      echo "then run this again." >&2
      exit 1
    fi
    as_root=(sudo)
  fi
  echo "Installing $purpose with ${as_root[*]:+sudo }apt-get: $list"
  # No standard input for apt and the packages' scripts: it may be the answer meant for quorvelt.
  apt_update "${as_root[@]}"
  # apt-get install waits for dpkg's lock itself.
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=$apt_lock_wait \
    install -y -qq --no-install-recommends "${missing_packages[@]}" </dev/null
  missing_packages=()
}

# need_build_tools: what building the program takes (the presets need CMake 3.25).
need_build_tools() {
  need_command cmake cmake
  need_command ninja ninja-build
  need_command c++ g++
  # ncurses' tinfo: the terminal database's key strings.
  [ -e /usr/include/term.h ] || [ -e /usr/include/ncurses/term.h ] || missing_packages+=(libncurses-dev)
}

# check_cmake_version: stops, saying why, where the installed CMake is too old for the presets.
check_cmake_version() {
  local version
  version=$(cmake --version | sed -n '1s/^cmake version \([0-9]*\.[0-9]*\).*/\1/p')
  if [ -z "$version" ] || ! printf '3.25\n%s\n' "$version" | sort -C -V; then
    echo "CMake ${version:-of unknown version} is too old: quorvelt needs CMake 3.25 or newer (Debian 12 or later)." >&2
    exit 1
  fi
}
