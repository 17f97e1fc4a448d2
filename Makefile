# The front door: `make demo` shows both tools at work, `make test` runs
# every test, `make sanitize` runs them again under AddressSanitizer and
# UndefinedBehaviorSanitizer, `make fuzz` runs each fuzz target for
# FUZZ_SECONDS, `make plain-scan-test` runs markglean's tests with the
# scanner's plain byte loop, `make cross-test ARCH=s390x` (or arm64) runs
# the suite built for ARCH under qemu-user, `make format-check` tells
# whether the sources keep the project's clang-format style (`make format`
# puts them in it), and `make check` does them all, as CI does.
BUILD ?= build
JOBS ?= 2
FUZZ_SECONDS ?= 60
ARCH ?= arm64
PREFIX ?= /usr/local
DESTDIR ?=

.PHONY: all build deps test sanitize fuzz plain-scan-test cross-test format format-check check demo \
	bench install deb clean

all: build

build:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
	cmake --build $(BUILD) -j $(JOBS)

deps:
	scripts/deps.sh

test: deps
	$(MAKE) build
	cd $(BUILD) && ctest --output-on-failure --no-tests=error -j $(JOBS)

sanitize: deps
	cmake -S . -B $(BUILD)-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFAXPRINT_SANITIZE=ON > /dev/null
	cmake --build $(BUILD)-sanitize -j $(JOBS)
	cd $(BUILD)-sanitize && ctest --output-on-failure --no-tests=error -j $(JOBS)

fuzz: deps
	cmake -S . -B $(BUILD)-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
	  -DFAXPRINT_FUZZ=ON -DBUILD_TESTING=OFF > /dev/null
	cmake --build $(BUILD)-fuzz -j $(JOBS) --target stripflip_fuzz scanner_fuzz
	fuzz/run.sh $(BUILD)-fuzz $(FUZZ_SECONDS)

# markglean's unit, CLI and real-job tests with the byte loop that
# processors without SSE2 run.
plain-scan-test: deps
	cmake -S . -B $(BUILD)-plain -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFAXPRINT_PLAIN_SCAN=ON > /dev/null
	cmake --build $(BUILD)-plain -j $(JOBS) --target markglean_test markglean_cli_test
	cd $(BUILD)-plain && ctest --output-on-failure --no-tests=error -j $(JOBS) -L '^markglean'

# The unit and CLI tests built for ARCH (cmake/toolchain-ARCH.cmake) with
# Debian's cross compiler and run under qemu-user, then the tools compared
# with the native build's on real fax files and print jobs.
cross-test: deps
	$(MAKE) build
	cmake -S . -B $(BUILD)-cross-$(ARCH) -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-$(ARCH).cmake \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFAXPRINT_NATIVE_BUILD=$(abspath $(BUILD)) > /dev/null
	cmake --build $(BUILD)-cross-$(ARCH) -j $(JOBS)
	cd $(BUILD)-cross-$(ARCH) && ctest --output-on-failure --no-tests=error -j $(JOBS)

# The C++ sources git knows, in the style of .clang-format.
SOURCES = $(shell git ls-files '*.cc' '*.h')
format:
	clang-format -i $(SOURCES)
format-check: deps
	clang-format --dry-run --Werror $(SOURCES)

check: format-check test sanitize fuzz plain-scan-test
	$(MAKE) cross-test ARCH=s390x
	$(MAKE) cross-test ARCH=arm64

demo: deps
	$(MAKE) build
	scripts/demo.sh $(BUILD)

bench: deps
	$(MAKE) build
	bench/bench.sh $(BUILD)

# Both programs to $(DESTDIR)$(PREFIX)/bin, their manual pages to
# share/man/man1, stripflip's icon to share/icons/hicolor/32x32/apps and
# the copyright file to share/doc/faxprint.
install: build
	DESTDIR=$(DESTDIR) cmake --install $(BUILD) --prefix $(PREFIX)

# A Debian package of both programs, their pages, the icon, the copyright
# file and the changelog, in $(BUILD); its maintainer is the cache variable
# FAXPRINT_MAINTAINER.
deb: build
	cd $(BUILD) && cpack -G DEB

clean:
	rm -rf $(BUILD) $(BUILD)-sanitize $(BUILD)-fuzz $(BUILD)-plain $(BUILD)-cross-* demo-out
