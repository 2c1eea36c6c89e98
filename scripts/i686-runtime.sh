# Sourced: where the i686 build's Windows programs can run.
#   kw_kernel_runs_i686       true when this kernel runs 32-bit x86 programs, found out by
#                             running a tiny 32-bit program (a kernel may be built or booted
#                             without 32-bit support whatever its name says)
#   kw_i686_runtime           prints "host" or "virtual machine" (KW_I686_VM=1 forces the
#                             latter)
: "${KW_ROOT:=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}"

kw_kernel_runs_i686() {
  local dir
  dir=$(mktemp -d /tmp/kw-i686-probe.XXXXXX) || return 1
  # exit(32) through the 32-bit system call gate; any other outcome means no.
  printf '.globl _start\n_start:\n movl $1, %%eax\n movl $32, %%ebx\n int $0x80\n' > "$dir/probe.s"
  local rc=1
  if as --32 -o "$dir/probe.o" "$dir/probe.s" 2>/dev/null &&
     ld -m elf_i386 -o "$dir/probe" "$dir/probe.o" 2>/dev/null; then
    (exec "$dir/probe") 2>/dev/null
    [ $? = 32 ] && rc=0
  fi
  rm -rf "$dir"
  return $rc
}

kw_i686_runtime() {
  if [ "${KW_I686_VM:-0}" != 1 ] && kw_kernel_runs_i686; then
    echo host
  else
    echo "virtual machine"
  fi
}
