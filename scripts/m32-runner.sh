#!/usr/bin/env bash
# Prints what runs this machine's 32-bit x86 programs for the 32-bit tree's
# tests: nothing where the kernel runs them itself, qemu-i386 (Debian's
# qemu-user, installed here when missing) where the kernel refuses them, as
# a sandboxed one may. Needs gcc's multilib, which `make test` installs.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo 'int main(void) { return 0; }' >"$work/probe.c"
gcc -m32 "$work/probe.c" -o "$work/probe"
if "$work/probe" 2>/dev/null; then
    exit 0
fi
echo "this machine's kernel runs no 32-bit program: the 32-bit tests run under qemu-i386" >&2
"$here/deps.sh" qemu-user >&2
if ! qemu-i386 "$work/probe"; then
    echo "qemu-i386 does not run a 32-bit program here either" >&2
    exit 1
fi
command -v qemu-i386
