#!/usr/bin/env bash
# The i686 runtime stage: every Windows test of the i686 build (build/win32) under 32-bit
# Wine, against the shipping KWTD08.dll, kwhost.exe and picker libraries, on a private Xvfb
# display and a prefix of its own, as one Wine session.
#
# How it runs depends on the machine (scripts/i686-runtime.sh):
#   kernel               the kernel runs 32-bit programs: every test here.
#   user-mode emulation  the kernel cannot: Wine's 32-bit loader runs under QEMU's user-mode
#                        emulator in a private namespace (scripts/i686-emulation.sh). Tests
#                        labelled "i686-kernel" (tests/CMakeLists.txt says which and why) need
#                        what the emulator lacks; they run in the virtual machine after.
#   virtual machine      KW_I686_VM=1, or neither of the above works: every test in a Debian
#                        guest (scripts/i686-vm-image.sh, cached in build/i686-vm and rebuilt
#                        when that recipe changes) booted with QEMU, with the repository
#                        shared into the guest at the same path; the guest runs
#                        "i686-stage.sh --here" and its console, with the exit code, comes
#                        back into build/win32/i686-vm.log.
#
# usage: i686-stage.sh            run the stage as described
#        i686-stage.sh --here     run the tests on this kernel (what the guest and the
#                                 emulation run)
# KW_I686_TESTS=REGEX runs only the tests whose names match (ctest -R), on every path.
# Each path's time and result go to build/win32/i686-stage.summary, one line each.
# Screenshots land in build/win32/screenshots/*.png.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build/win32
source "$root/scripts/i686-runtime.sh"

run_here() {
  # A private display and prefix: nothing inherited from a stage that ran before.
  unset DISPLAY
  export WINEPREFIX=${KW_I686_PREFIX:-$build/wineprefix}
  source "$root/scripts/wine-env.sh"
  "$KW_WINESERVER" -k 2>/dev/null || true
  kw_start_xvfb || return 1
  # In the guest the prefix lives on its throw-away disk. A copy kept beside the guest image
  # spares making it on every boot, which takes minutes under software emulation.
  local saved=$root/build/i686-vm/wineprefix.tar
  if [ -x /kw-init ] && [ -f "$saved" ] && [ ! -e "$WINEPREFIX" ]; then
    mkdir -p "$WINEPREFIX" && tar -xf "$saved" -C "$WINEPREFIX"
  fi
  kw_prepare_prefix
  if [ -x /kw-init ] && [ ! -f "$saved" ] &&
     [ "$(cat "$WINEPREFIX/.kw-ready" 2>/dev/null)" = "$kw_prefix_settings" ]; then
    tar -cf "$saved.new" -C "$WINEPREFIX" . && mv "$saved.new" "$saved"
  fi
  kw_start_wine_session || return 1
  rm -rf "$build/screenshots"
  # KW_I686_TESTS (a ctest regular expression) picks tests; the guest gets it on its
  # kernel command line.
  # KW_I686_SELECT picks the emulated part ("emulated") or the rest ("kernel-only").
  local only=${KW_I686_TESTS:-} select=${KW_I686_SELECT:-}
  if [ -x /kw-init ]; then
    only=$(sed -n 's/.*kw\.tests=\([^ ]*\).*/\1/p' /proc/cmdline)
    select=$(sed -n 's/.*kw\.select=\([^ ]*\).*/\1/p' /proc/cmdline)
  fi
  local labels=()
  case $select in
    emulated) labels=(-LE i686-kernel) ;;
    kernel-only) labels=(-L i686-kernel) ;;
  esac
  # One at a time: the tests share the display and the Wine session.
  ctest --test-dir "$build" --output-on-failure "${labels[@]}" ${only:+-R "$only"}
  local rc=$?
  "$KW_WINESERVER" -k 2>/dev/null || true
  kw_stop_xvfb
  return $rc
}

# Installs what the virtual machine needs, the first time it is needed.
vm_tools() {
  local p missing=()
  for p in qemu-system-x86 debootstrap e2fsprogs; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  ((${#missing[@]})) || return 0
  local sudo=""
  [ "$(id -u)" = 0 ] || sudo=sudo
  echo "i686-stage: installing ${missing[*]}"
  $sudo apt-get update -qq &&
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends \
      "${missing[@]}" >/dev/null
}

# boot ACCEL TIMEOUT LOG [KERNEL ARGS...]: boots the guest on a throw-away copy of its disk.
boot() {
  local accel=$1 limit=$2 log=$3
  shift 3
  local vm=$root/build/i686-vm cpu=(-cpu max,-smap)
  # TCG's full CPU model breaks 32-bit processes in the guest unless SMAP is off.
  [ "$accel" = kvm ] && cpu=(-cpu host)
  timeout --foreground -k 10 "$limit" qemu-system-x86_64 \
    -accel "$accel" "${cpu[@]}" -m "${KW_I686_VM_MEMORY:-3072}" -smp "${KW_I686_VM_CPUS:-2}" \
    -nographic -no-reboot -nic none -monitor none -serial stdio \
    -kernel "$vm/vmlinuz" -initrd "$vm/initrd.img" \
    -append "root=/dev/vda rw console=ttyS0 quiet init=/kw-init kw.share=$root $*" \
    -drive "file=$vm/root.img,if=virtio,format=raw,snapshot=on" \
    -virtfs "local,path=$root,mount_tag=kwshare,security_model=none" \
    </dev/null >"$log" 2>&1
}

run_in_vm() {
  local vm=$root/build/i686-vm
  vm_tools || return 1
  local recipe
  recipe=$(sha256sum "$root/scripts/i686-vm-image.sh" | cut -d' ' -f1)
  if [ ! -f "$vm/root.img" ] || [ "$(cat "$vm/recipe" 2>/dev/null)" != "$recipe" ]; then
    echo "i686-stage: building the guest image (build/i686-vm)"
    local t0=$SECONDS
    rm -f "$vm/recipe" "$vm/kvm" "$vm/wineprefix.tar"
    "$root/scripts/i686-vm-image.sh" "$vm" || return 1
    echo "$recipe" > "$vm/recipe"
    echo "i686-stage: guest image built in $((SECONDS - t0)) s"
  fi
  # KVM only when a test boot proves that it runs the guest: a paravirtual /dev/kvm may
  # emulate every instruction and never get through the guest kernel's start.
  local accel=tcg
  if [ -w /dev/kvm ]; then
    if [ ! -f "$vm/kvm" ]; then
      if boot kvm 60 "$vm/kvm-probe.log" kw.probe=1 && grep -q "kw-guest: probe" "$vm/kvm-probe.log"; then
        echo yes > "$vm/kvm"
      else
        echo no > "$vm/kvm"
      fi
    fi
    [ "$(cat "$vm/kvm")" = yes ] && accel=kvm
  fi
  local log=$build/i686-vm.log t0=$SECONDS
  echo "i686-stage: booting the guest ($accel)"
  boot "$accel" "${KW_I686_VM_TIMEOUT:-3000}" "$log" ${KW_I686_TESTS:+"kw.tests=$KW_I686_TESTS"} \
       ${KW_I686_SELECT:+"kw.select=$KW_I686_SELECT"}
  local booted=$?
  # The console without the guest's escape sequences.
  sed -e 's/\x1b\[[0-9;?]*[A-Za-z]//g' -e 's/\r$//' "$log" | grep -v '^\s*$' | sed -n '/kw-guest: up/,$p'
  local rc
  rc=$(sed -n 's/^kw-guest: exit \([0-9]*\).*/\1/p' "$log" | tail -n1)
  echo "i686-stage: virtual machine ran $((SECONDS - t0)) s"
  if [ -z "$rc" ]; then
    echo "i686-stage: the guest did not finish (qemu exit $booted); console in $log" >&2
    return 1
  fi
  return "$rc"
}

if [ "${1:-}" = --here ]; then
  run_here
  exit $?
fi

summary=$build/i686-stage.summary
: > "$summary"
# part NAME COMMAND...: runs one part of the stage and notes its time and result.
part() {
  local name=$1 t0=$SECONDS
  shift
  echo "i686-stage: $name"
  "$@"
  local rc=$?
  local result=passed
  ((rc == 0)) || result=FAILED
  echo "i686 Windows tests, $name: $result in $((SECONDS - t0)) s" | tee -a "$summary"
  return $rc
}

how=$(kw_i686_runtime)
echo "i686-stage: runs on the $how"
case $how in
  kernel)
    part "kernel" run_here ;;
  "user-mode emulation")
    # The emulated part first; the tests that need a 32-bit kernel then in the virtual
    # machine (none is an empty run there and boots nothing).
    KW_I686_SELECT=emulated part "user-mode emulation" "$root/scripts/i686-emulation.sh" "$0" --here
    rc=$?
    if [ -n "$(ctest --test-dir "$build" -N -L i686-kernel ${KW_I686_TESTS:+-R "$KW_I686_TESTS"} |
               sed -n 's/^ *Test *#[0-9]*: //p')" ]; then
      KW_I686_SELECT=kernel-only part "virtual machine" run_in_vm || rc=1
    fi
    (exit $rc) ;;
  *)
    part "virtual machine" run_in_vm ;;
esac
rc=$?
for bmp in "$build"/screenshots/*.bmp; do
  [ -e "$bmp" ] && convert "$bmp" "${bmp%.bmp}.png" && rm -f "$bmp"
done
exit $rc
