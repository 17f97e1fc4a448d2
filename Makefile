# The front door: `make demo` shows both tools at work, `make test` runs
# every test, `make sanitize` runs them again under AddressSanitizer and
# UndefinedBehaviorSanitizer, `make fuzz` runs each fuzz target for
# FUZZ_SECONDS, `make vectors-test` runs the tools' tests in builds
# that may use no vector instructions, or no wider than SSSE3, `make cross-test ARCH=s390x` (or arm64) runs
# the suite built for ARCH under qemu-user, `make format-check` tells
# whether the sources keep the project's clang-format style (`make format`
# puts them in it), and `make check` does them all, as CI does. Each
# target first installs the Debian packages it uses (scripts/deps.sh: with
# apt-get as root, otherwise it names them) and builds only what it runs;
# `make deps` installs what all of them use.
BUILD ?= build
JOBS ?= 2
FUZZ_SECONDS ?= 60
ARCH ?= arm64
PREFIX ?= /usr/local
# WERROR=ON makes every warning an error in the test builds, as CI has it.
WERROR ?= OFF
DESTDIR ?=

.PHONY: all tools build deps test sanitize fuzz vectors-test cross-test format format-check \
	check demo bench install uninstall deb clean

all: build

# The two programs and markglean's CUPS filter alone, quietly: what the
# demo and the install need.
tools:
	@scripts/deps.sh tools
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
	@cmake --build $(BUILD) -j $(JOBS) --target stripflip markglean markglean-cups > /dev/null

# Everything: the programs, the tests and the benchmark's helpers.
build:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFAXPRINT_WERROR=$(WERROR) > /dev/null
	cmake --build $(BUILD) -j $(JOBS)

deps:
	scripts/deps.sh all

test:
	scripts/deps.sh test
	$(MAKE) build
	cd $(BUILD) && ctest --output-on-failure --no-tests=error -j $(JOBS)

sanitize:
	scripts/deps.sh test
	cmake -S . -B $(BUILD)-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFAXPRINT_WERROR=$(WERROR) -DFAXPRINT_SANITIZE=ON > /dev/null
	cmake --build $(BUILD)-sanitize -j $(JOBS)
	cd $(BUILD)-sanitize && ctest --output-on-failure --no-tests=error -j $(JOBS)

fuzz:
	scripts/deps.sh fuzz
	cmake -S . -B $(BUILD)-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFAXPRINT_WERROR=$(WERROR) -DCMAKE_CXX_COMPILER=clang++ \
	  -DFAXPRINT_FUZZ=ON -DBUILD_TESTING=OFF > /dev/null
	cmake --build $(BUILD)-fuzz -j $(JOBS) --target stripflip_fuzz fillorder_fuzz scanner_fuzz options_fuzz
	fuzz/run.sh $(BUILD)-fuzz $(FUZZ_SECONDS)

# The tools' unit, CLI and real-file tests again in builds capped at
# narrower vector instructions than this machine may have: the plain loops
# that processors without SSE2 run, and SSE2's scan with SSSE3's mirror
# where there is no AVX2.
VECTOR_CAPS = none ssse3
vectors-test:
	scripts/deps.sh test
	set -e; for cap in $(VECTOR_CAPS); do \
	  cmake -S . -B $(BUILD)-vectors-$$cap -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFAXPRINT_WERROR=$(WERROR) \
	    -DFAXPRINT_VECTORS=$$cap > /dev/null; \
	  cmake --build $(BUILD)-vectors-$$cap -j $(JOBS) --target markglean_test \
	    markglean_cli_test stripflip_test stripflip_cli_test tiffprobe; \
	  (cd $(BUILD)-vectors-$$cap && ctest --output-on-failure --no-tests=error -j $(JOBS) \
	    -L '^(markglean|stripflip)_'); \
	done

# The unit and CLI tests built for ARCH (cmake/toolchain-ARCH.cmake) with
# Debian's cross compiler and run under qemu-user, then the tools compared
# with the native build's on real fax files and print jobs.
cross-test:
	scripts/deps.sh cross
	$(MAKE) build
	cmake -S . -B $(BUILD)-cross-$(ARCH) -DFAXPRINT_WERROR=$(WERROR) -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-$(ARCH).cmake \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFAXPRINT_NATIVE_BUILD=$(abspath $(BUILD)) > /dev/null
	cmake --build $(BUILD)-cross-$(ARCH) -j $(JOBS)
	cd $(BUILD)-cross-$(ARCH) && ctest --output-on-failure --no-tests=error -j $(JOBS)

# The C++ sources git knows, in the style of .clang-format.
SOURCES = $(shell git ls-files '*.cc' '*.h')
format:
	clang-format -i $(SOURCES)
format-check:
	scripts/deps.sh format
	clang-format --dry-run --Werror $(SOURCES)

check: format-check test sanitize fuzz vectors-test
	$(MAKE) cross-test ARCH=s390x
	$(MAKE) cross-test ARCH=arm64

demo:
	@scripts/deps.sh demo
	@$(MAKE) --no-print-directory tools
	@scripts/demo.sh $(BUILD)

bench:
	scripts/deps.sh bench
	$(MAKE) build
	bench/bench.sh $(BUILD)

# Both programs, stripped, to $(DESTDIR)$(PREFIX)/bin, the CUPS filter
# to lib/cups/filter, their manual pages to share/man/man1, stripflip's
# icon to share/icons/hicolor/32x32/apps, and the copyright file and the
# filter's example PPD lines to share/doc/faxprint, where the manual pages
# say they are. The filter's spool folder is the Debian package's to make.
install: tools
	DESTDIR=$(DESTDIR) cmake --install $(BUILD) --prefix $(PREFIX) --strip

# What install put there, and the package's own folder; the folders it
# shares with other programs stay. tests/packaging.sh checks that nothing
# installed is left.
INSTALLED = bin/stripflip bin/markglean lib/cups/filter/markglean-cups \
	share/man/man1/stripflip.1.gz share/man/man1/markglean.1.gz \
	share/icons/hicolor/32x32/apps/stripflip.png share/doc/faxprint/copyright \
	share/doc/faxprint/examples/markglean-cups.ppd
uninstall:
	cd $(DESTDIR)$(PREFIX) && rm -f $(INSTALLED)
	cd $(DESTDIR)$(PREFIX)/share/doc && \
	  rmdir --ignore-fail-on-non-empty faxprint/examples faxprint 2> /dev/null || true

# The Debian source package and its binary packages (faxprint, and its
# debug symbols in faxprint-dbgsym) in $(BUILD)/deb, as debian/ says:
# dpkg-buildpackage on a copy of the files git tracks, as they are in the
# working tree, so that no build or editor's file lands in the source
# package and nothing lands beside the checkout; then lintian, which must
# find neither an error nor a warning. Outside a git checkout, such as an
# unpacked source package, run dpkg-buildpackage in the tree itself.
deb:
	scripts/deps.sh deb
	rm -rf $(BUILD)/deb
	mkdir -p $(BUILD)/deb/faxprint
	tree=$$(git stash create) && git archive "$${tree:-HEAD}" | tar -x -C $(BUILD)/deb/faxprint
	cd $(BUILD)/deb/faxprint && dpkg-buildpackage -us -uc -J$(JOBS)
	lintian --fail-on error,warning $(BUILD)/deb/faxprint_*.changes

clean:
	rm -rf $(BUILD) $(BUILD)-sanitize $(BUILD)-fuzz $(BUILD)-vectors-* $(BUILD)-cross-* demo-out
