#!/usr/bin/env bash
# Installs the Debian packages the project needs, when they are missing.
# Idempotent and quiet; needs root (or sudo) only when something is missing.
set -euo pipefail
packages=(
  build-essential cmake ninja-build pkg-config
  clang libclang-rt-14-dev
  qt6-base-dev
  chromium
  nlohmann-json3-dev libcli11-dev tzdata
  libmodest-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  fonts-noto-cjk
  xvfb xauth xdotool
  help2man
  postgresql-15 libpq-dev
  libcurl4-openssl-dev libssl-dev libcpp-httplib-dev
  iproute2 nftables vde-switch vde-wirefilter
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq >/dev/null
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
