#!/usr/bin/env bash
# Installs the Debian packages that the Makefile's targets use, when they
# are missing: as root with apt-get, otherwise it names them and fails.
# Each target asks only for what it uses, so that the demo needs no
# compiler for another machine and no test framework.
# Usage: scripts/deps.sh PART...  (the parts below; `all` for all of them)
set -u

# Parts that use nothing a package merely recommends (fonts for other
# scripts, image formats the samples do not have) install without those.
# The tests keep apt's default: a tool they run may lean on one.
lean_parts=" tools demo format deb "

# The packages of each part; a name of another part stands for its packages.
declare -A parts=(
  [tools]="cmake g++ make"    # building the two tools, and installing them
  # The demo: drawing fax pages (convert), joining and showing them
  # (tiffcp, tiffdump), a print job from text, Ghostscript rendering it.
  [demo]="tools imagemagick libtiff-tools enscript ghostscript"
  # The tests: GoogleTest; libtiff for decoding fax pages, and its tools
  # tiffcp, fax2tiff, ppm2tiff; ImageMagick for drawing pages and judging the
  # icon; Ghostscript for rendering jobs and its fax devices; enscript, a2ps
  # and groff -Tps (groff-base) for print jobs; strace for counting system
  # calls; flock(1) from util-linux; man for checking the manual pages; the
  # Debian packages, as make deb builds them (deb below);
  # a print queue of the tests' own: cupsd, lp, lpadmin and CUPS's filters,
  # with the spool folder made by systemd-tmpfiles;
  # print jobs from PDF files (pdftops, pdftocairo) and perl to compare them;
  # PDF files with kerned text from cairo (rsvg-convert, a font that kerns).
  [test]="tools libgtest-dev libtiff-dev libtiff-tools imagemagick ghostscript enscript a2ps
          groff-base strace util-linux man-db deb cups systemd poppler-utils perl
          librsvg2-bin fonts-dejavu-core"
  # The fuzz targets: libFuzzer and the sanitizers' runtimes; the seed
  # corpora are made as the tests make their files.
  [fuzz]="tools clang libclang-rt-14-dev imagemagick libtiff-tools ghostscript enscript
          poppler-utils"
  # The suite for s390x and arm64 under qemu-user, GoogleTest built from
  # its sources, and compared with the native build.
  [cross]="test g++-s390x-linux-gnu g++-aarch64-linux-gnu qemu-user googletest"
  [format]="clang-format"     # the sources' style
  # The Debian packages: dpkg-buildpackage and what debian/control asks
  # for (build-essential is taken for granted there), lintian to check
  # them, git to copy the sources.
  [deb]="cmake build-essential debhelper lintian git"
  # The benchmark: its inputs as the demo makes them, callgrind, strace.
  [bench]="demo valgrind strace"
  [all]="test fuzz cross format deb bench"
)

declare -A seen=()
wanted=()
add() {  # add PART-OR-PACKAGE
  local name=$1 item
  [ -n "${seen[$name]:-}" ] && return
  seen[$name]=1
  if [ -n "${parts[$name]:-}" ]; then
    for item in ${parts[$name]}; do add "$item"; done
  else
    wanted+=("$name")
  fi
}
[ $# -gt 0 ] || { echo "usage: $0 PART... (${!parts[*]})" >&2; exit 2; }
options=(--no-install-recommends)
for part in "$@"; do
  [ -n "${parts[$part]:-}" ] || { echo "$0: $part: no such part (${!parts[*]})" >&2; exit 2; }
  [[ "$lean_parts" == *" $part "* ]] || options=()
  add "$part"
done

missing=()
for p in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -ne 0 ]; then
  echo "These Debian packages are needed: ${missing[*]}"
  echo "Install them with: sudo apt-get install ${options[*]:+${options[*]} }${missing[*]}"
  exit 1
fi
echo "Installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq && apt-get install -y -qq "${options[@]}" "${missing[@]}" > /dev/null
