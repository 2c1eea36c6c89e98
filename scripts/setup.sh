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
  googletest libgtest-dev
  clang-14 libclang-rt-14-dev clang-format-14
  wine64 wine xvfb x11-apps x11-utils imagemagick fonts-wqy-microhei fonts-wqy-zenhei
  fonts-liberation2 fonts-urw-base35 fonts-noto-cjk
  libsqlite3-dev sqlite3 libpq-dev libssl-dev openssl postgresql libxlsxwriter-dev nlohmann-json3-dev
  zlib1g-dev
  python3 python3-openpyxl python3-xlsxwriter
  poppler-utils cups printer-driver-cups-pdf zbar-tools
  libharfbuzz-dev libdeflate-dev python3-reportlab
  qemu-user-static ccache iproute2
  msitools wixl
)

# The 32-bit Wine that runs the shipping i686 build, with the X and printing libraries the
# 64-bit one uses here, so that both builds draw and print alike. Installed also where the
# kernel cannot run 32-bit programs: it then runs under QEMU's user-mode emulator
# (scripts/i686-emulation.sh).
if [ "$(dpkg --print-architecture)" = amd64 ]; then
  packages+=(wine32:i386 libxcomposite1:i386 libxcursor1:i386 libxfixes3:i386 libxi6:i386
             libxinerama1:i386 libxrandr2:i386 libxrender1:i386 libxxf86vm1:i386 libcups2:i386)
  # The portable code's unit tests built for i386 Linux (build/linux32): multilib compilers
  # with their sanitizer runtimes, and the i386 libraries it links. HarfBuzz's and
  # libdeflate's runtimes only: their i386 -dev packages would replace the native ones.
  packages+=(g++-multilib libgtest-dev:i386 zlib1g-dev:i386 libxlsxwriter-dev:i386
             libharfbuzz0b:i386 libharfbuzz-subset0:i386 libdeflate0:i386)
fi

if [ "$(id -u)" = 0 ]; then sudo=""; else sudo="sudo"; fi
if [ "$(dpkg --print-architecture)" = amd64 ] &&
   ! dpkg --print-foreign-architectures | grep -qx i386; then
  $sudo dpkg --add-architecture i386
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends \
    "${missing[@]}" >/dev/null
fi

# Cross-built third-party libraries (under .deps/, never committed).
for step in "$here"/setup.d/*.sh; do
  [ -e "$step" ] && bash "$step" "$root"
done
echo "setup: ok"
