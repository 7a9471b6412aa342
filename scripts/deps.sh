#!/usr/bin/env bash
# Installs the Debian packages the build needs, only those that are missing.
# Usage: scripts/deps.sh PACKAGE...   (PACKAGE:i386 for a 32-bit one)
set -euo pipefail

missing=()
for package in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$package")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "installing: ${missing[*]}"
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
# another install may hold apt's lock: wait for it rather than fail
apt=(apt-get -q -o DPkg::Lock::Timeout=900)

# a 32-bit package needs its architecture known before the package lists
# are read
for package in "${missing[@]}"; do
    arch=${package##*:}
    [ "$arch" = "$package" ] && continue
    if [ "$arch" != "$(dpkg --print-architecture)" ] && ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
        "${sudo[@]}" dpkg --add-architecture "$arch"
    fi
done

"${sudo[@]}" "${apt[@]}" update || true
"${sudo[@]}" "${apt[@]}" install -y --no-install-recommends "${missing[@]}"
