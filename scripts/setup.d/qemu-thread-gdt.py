#!/usr/bin/env python3
"""Gives each emulated i386 thread a descriptor table of its own in QEMU's user mode.

The kernel keeps the thread-local-storage entries of the global descriptor table per
thread; QEMU 7.2's user mode keeps one table per process, so set_thread_area in one
thread changes the segment another thread reloads after a signal. 32-bit Wine keeps
each thread's TEB behind such an entry, and its threads then find another thread's TEB.
A new thread (a clone that shares the address space) now starts on a copy of its
parent's table. A thread's table stays mapped after it ends: a few bytes per thread.

usage: qemu-thread-gdt.py QEMU_SOURCE_DIR   (edits linux-user/syscall.c in place)
"""
import pathlib
import sys

MARK = "/* kw: per-thread descriptor table */"
ANCHOR = "cpu_clone_regs_child(new_env, newsp, flags);"
ADDED = """
#if defined(TARGET_I386)
        {
            """ + MARK + """
            abi_ulong table = target_mmap(0, sizeof(uint64_t) * TARGET_GDT_ENTRIES,
                                          PROT_READ | PROT_WRITE,
                                          MAP_ANONYMOUS | MAP_PRIVATE, -1, 0);
            if (table != (abi_ulong)-1) {
                memcpy(g2h_untagged(table), g2h_untagged(new_env->gdt.base),
                       sizeof(uint64_t) * TARGET_GDT_ENTRIES);
                new_env->gdt.base = table;
            }
        }
#endif"""

path = pathlib.Path(sys.argv[1]) / "linux-user" / "syscall.c"
text = path.read_text()
if MARK in text:
    sys.exit(0)
if text.count(ANCHOR) != 1:
    sys.exit(f"qemu-thread-gdt: {path} no longer has one '{ANCHOR}'")
path.write_text(text.replace(ANCHOR, ANCHOR + ADDED))
