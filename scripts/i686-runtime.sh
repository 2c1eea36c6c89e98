# Sourced: where the i686 build's programs can run.
#   kw_runs_i386_probe     runs a tiny 32-bit program; true when it ran and exited as it should
#   kw_kernel_runs_i686    true when this kernel runs 32-bit x86 programs itself (a kernel may
#                          be built or booted without 32-bit support whatever its name says)
#   kw_i686_runtime        prints how the i686 stage runs here:
#                            "kernel"               the kernel runs them
#                            "user-mode emulation"  scripts/i686-emulation.sh (QEMU user mode
#                                                   in a private namespace)
#                            "virtual machine"      KW_I686_VM=1, or neither of the above works
#   kw_i686_run COMMAND... runs COMMAND where i386 programs run: as it is on the kernel, inside
#                          scripts/i686-emulation.sh otherwise
: "${KW_ROOT:=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}"

kw_runs_i386_probe() {
  local dir
  dir=$(mktemp -d /tmp/kw-i686-probe.XXXXXX) || return 1
  # exit(32) through the 32-bit system call gate; any other outcome means no.
  printf '.globl _start\n_start:\n movl $1, %%eax\n movl $32, %%ebx\n int $0x80\n' > "$dir/probe.s"
  local rc=1
  if as --32 -o "$dir/probe.o" "$dir/probe.s" 2>/dev/null &&
     ld -m elf_i386 -o "$dir/probe" "$dir/probe.o" 2>/dev/null; then
    local got=0
    (exec "$dir/probe") 2>/dev/null || got=$?
    [ "$got" = 32 ] && rc=0
  fi
  rm -rf "$dir"
  return $rc
}

# The answer is kept for the shell that sourced this: the stages ask it several times.
kw_kernel_runs_i686() {
  [ -z "${QEMU_GUEST_BASE:-}${QEMU_RESERVED_VA:-}" ] || return 1
  if [ -z "${KW_KERNEL_RUNS_I686:-}" ]; then
    KW_KERNEL_RUNS_I686=no
    kw_runs_i386_probe && KW_KERNEL_RUNS_I686=yes
  fi
  [ "$KW_KERNEL_RUNS_I686" = yes ]
}

kw_i686_runtime() {
  if [ "${KW_I686_VM:-0}" = 1 ]; then
    echo "virtual machine"
  elif kw_kernel_runs_i686; then
    echo kernel
  elif "$KW_ROOT/scripts/i686-emulation.sh" --probe 2>/dev/null; then
    echo "user-mode emulation"
  else
    echo "virtual machine"
  fi
}

kw_i686_run() {
  if kw_kernel_runs_i686; then "$@"; else "$KW_ROOT/scripts/i686-emulation.sh" "$@"; fi
}
