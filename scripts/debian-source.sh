# Sourced (not run) by the setup.d steps that cross-build a library from Debian's source
# package. Kept outside setup.d so that setup.sh does not take it for a step.
#   need_packages PKG...              installs those of PKG that are missing
#   fetch_debian_source LOG_NAME SOURCE_PKG DIR
#                                     unpacks the source package into DIR and prints the
#                                     unpacked folder; adds a deb-src entry for bookworm first
#                                     when no source list has one
#   debian_version PKG SUFFIX         the version of Debian's PKG (installed, else the
#                                     candidate) with our build's suffix: what a stamp holds
#   cross_builds_current ROOT LIB STAMP VERSION
#                                     true when .deps/<triple>/lib/LIB and its stamp
#                                     .deps/<triple>/lib/STAMP holding VERSION are there for
#                                     every triple in the array `triples`
if [ "$(id -u)" = 0 ]; then sudo=""; else sudo="sudo"; fi

need_packages() {
  local p
  for p in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
      $sudo apt-get update -qq
      DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "$@" >/dev/null
      return
    fi
  done
}

fetch_debian_source() {
  local name=$1 pkg=$2 dir=$3 src
  # apt-get source needs a deb-src entry.
  if ! grep -rqsE '^(Types:.*deb-src|deb-src )' /etc/apt/sources.list /etc/apt/sources.list.d/; then
    echo "$name: adding a deb-src entry for bookworm" >&2
    $sudo tee /etc/apt/sources.list.d/kw-deb-src.sources >/dev/null <<'SRC'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
    $sudo apt-get update -qq
  fi
  echo "$name: fetching Debian's source package" >&2
  if ! (cd "$dir" && apt-get source -qq "$pkg" >/dev/null 2>"$dir/source.log"); then
    # A stale package list may lack the sources: refresh once and retry.
    $sudo apt-get update -qq
    (cd "$dir" && apt-get source -qq "$pkg" >/dev/null) || {
      cat "$dir/source.log" >&2
      echo "$name: apt-get source failed" >&2
      return 1
    }
  fi
  src=$(find "$dir" -maxdepth 1 -mindepth 1 -type d -name "$pkg-*" | head -n1)
  [ -n "$src" ] || { echo "$name: no unpacked source found" >&2; return 1; }
  echo "$src"
}

debian_version() {
  local v
  v=$(dpkg-query -W -f='${Version}\n' "$1" 2>/dev/null | head -n1 || true)
  [ -n "$v" ] || v=$(apt-cache policy "$1" 2>/dev/null | awk '/Candidate:/ {print $2}')
  echo "$v+$2"
}

cross_builds_current() {
  local root=$1 lib=$2 stamp=$3 version=$4 t
  for t in "${triples[@]}"; do
    [ -f "$root/.deps/$t/lib/$lib" ] || return 1
    [ "$(cat "$root/.deps/$t/lib/$stamp" 2>/dev/null)" = "$version" ] || return 1
  done
}
