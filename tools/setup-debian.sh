#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need; only those still missing.
set -euo pipefail

packages=(
  cmake ninja-build g++ ccache pkg-config
  juce-modules-source
  libgtest-dev libbenchmark-dev libfftw3-dev
  clang-14 libclang-rt-14-dev
  libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev libxext-dev libfreetype-dev
  libfontconfig1-dev libasound2-dev libpng-dev libjpeg-dev zlib1g-dev xvfb xauth xsettingsd libxtst-dev libxcomposite-dev
)

missing=()
for package in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$package")
done

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  apt-get install -y --no-install-recommends "${missing[@]}"
fi
