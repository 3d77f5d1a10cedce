#!/usr/bin/env bash
# Installs the Debian packages the build needs; quiet when all of them are there.
set -euo pipefail
packages=(
  build-essential cmake ninja-build ccache pkg-config
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  libflac-dev libspdlog-dev libfmt-dev nlohmann-json3-dev libcereal-dev
  libboost-filesystem-dev libsimpleini-dev libconcurrentqueue-dev
  libfftw3-dev libsndfile1-dev libsamplerate0-dev libzita-convolver-dev
  lua5.4 clang libclang-rt-14-dev
  locales
  libcairo2-dev libfreetype-dev libpng-dev libturbojpeg0-dev libjpeg62-turbo-dev libwebp-dev zlib1g-dev
  fonts-open-sans fonts-manrope
  libx11-dev libxcursor-dev libxrandr-dev libxext-dev libxtst-dev xvfb xauth x11-utils
  libglib2.0-dev
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo=sudo
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
