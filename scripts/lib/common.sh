# Shared by the scripts: where things are, and installing what is missing.
# shellcheck shell=bash
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
BUILD="${ZEV_BUILD_DIR:-$ROOT/build}"
JOBS="$(nproc 2>/dev/null || echo 2)"

say() { printf '==> %s\n' "$*"; }

# apt_get ARG...: apt-get that waits, up to ten minutes, for another installer
# to let go of the package lock (on a fresh machine the system's own updates
# often hold it for the first minutes) instead of failing at once.
apt_get() { apt-get -o DPkg::Lock::Timeout=600 "$@"; }

# need_packages PKG...: installs the Debian packages that are not installed yet.
need_packages() {
  local missing=()
  local p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    say "missing packages: ${missing[*]}; install them as root (apt-get install ${missing[*]})"
    return 1
  fi
  say "installing ${missing[*]}"
  if [ ! -f "$BUILD/.apt-updated" ]; then
    apt_get update -q >/dev/null
    mkdir -p "$BUILD" && touch "$BUILD/.apt-updated"
  fi
  DEBIAN_FRONTEND=noninteractive apt_get install -y -q --no-install-recommends "${missing[@]}" >/dev/null
}

# What the build and the checks use, besides the essential packages every
# Debian has (bash, coreutils, dpkg, findutils, grep, sed): a bare (minbase)
# system lacks the rest.
need_build_tools() {
  # libxtst-dev: the session runner's real X input on Wine (optional to the build)
  need_packages cmake make g++ clang libclang-rt-14-dev libgtest-dev libgmock-dev \
    libbenchmark-dev clang-format clang-tidy libxtst-dev
}

# project_files GLOB...: the project's files whose paths from the root match
# one of the globs ('frame/*.cpp'; a '*' matches '/' too), sorted, one a line.
# Found by walking the tree, so that a copy without .git works alike; build
# trees and hidden folders are left out.
project_files() {
  local path glob
  (cd "$ROOT" && find . \( -path ./build -o -path "./${BUILD#"$ROOT"/}" -o -name '.?*' \) -prune \
    -o -type f -print) | sed 's|^\./||' | LC_ALL=C sort | while read -r path; do
    for glob in "$@"; do
      # shellcheck disable=SC2053 # the glob is a pattern on purpose
      if [[ $path == $glob ]]; then
        printf '%s\n' "$path"
        break
      fi
    done
  done
}

# configure_and_build DIR [cmake args...]: one build tree under $BUILD.
configure_and_build() {
  local dir="$1"
  shift
  cmake -S "$ROOT" -B "$BUILD/$dir" -DCMAKE_BUILD_TYPE=Debug "$@" >/dev/null
  cmake --build "$BUILD/$dir" -j "$JOBS"
}
