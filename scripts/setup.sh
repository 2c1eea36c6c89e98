#!/usr/bin/env bash
# Installs everything a fresh Debian 12 machine lacks for building, testing and running the
# demo. Idempotent: a second run installs nothing and returns quickly.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)

packages=(
  build-essential cmake git pkg-config dpkg-dev
  g++-mingw-w64-i686 g++-mingw-w64-x86-64 binutils-mingw-w64-i686 binutils-mingw-w64-x86-64
  libz-mingw-w64-dev
  googletest libgtest-dev libbenchmark-dev
  clang-14 libclang-rt-14-dev
  wine64 wine xvfb x11-apps x11-utils imagemagick fonts-wqy-microhei
  libsqlite3-dev sqlite3 libxlsxwriter-dev nlohmann-json3-dev zlib1g-dev
  python3 python3-openpyxl python3-xlsxwriter
  poppler-utils cups printer-driver-cups-pdf
  libharfbuzz-dev python3-reportlab
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  if [ "$(id -u)" = 0 ]; then sudo=""; else sudo="sudo"; fi
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends \
    "${missing[@]}" >/dev/null
fi

# Cross-built third-party libraries (under .deps/, never committed).
for step in "$here"/setup.d/*.sh; do
  [ -e "$step" ] && bash "$step" "$root"
done
echo "setup: ok"
