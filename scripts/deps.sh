#!/usr/bin/env bash
# Installs the Debian packages that building and testing need, when they
# are missing: as root with apt-get, otherwise it names them and fails.
set -u
packages=(
  cmake g++ make              # the build
  clang-format                # the sources' style
  libgtest-dev                # unit tests
  libtiff-dev libtiff-tools   # decoding fax pages in the tests, tiffcp, fax2tiff, ppm2tiff, tiffdump
  imagemagick                 # drawing fax pages
  ghostscript                 # rendering print jobs; its tiffg3, tiffg4 and faxg3 fax devices
  poppler-utils               # print jobs from PDF files: pdftops, pdftocairo
  enscript a2ps               # print jobs from text
  strace util-linux           # counting system calls; flock(1)
  valgrind                    # counting instructions in the benchmark
  man-db groff-base dpkg-dev  # checking the manual pages and the Debian package; groff -Tps
  lintian                     # judging the Debian package
  clang libclang-rt-14-dev    # the fuzz targets: libFuzzer and the sanitizers' runtimes
  g++-s390x-linux-gnu g++-aarch64-linux-gnu qemu-user googletest  # make cross-test
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -ne 0 ]; then
  echo "These Debian packages are needed: ${missing[*]}"
  echo "Install them with: sudo apt-get install ${missing[*]}"
  exit 1
fi
echo "Installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq && apt-get install -y -qq "${missing[@]}" > /dev/null
