# The front door: `make demo` shows both tools at work, `make test` runs
# every test.
BUILD ?= build
JOBS ?= 2

.PHONY: all build deps test demo bench clean

all: build

build:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
	cmake --build $(BUILD) -j $(JOBS)

deps:
	scripts/deps.sh

test: deps
	$(MAKE) build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

demo: deps
	$(MAKE) build
	scripts/demo.sh $(BUILD)

bench: deps
	$(MAKE) build
	bench/bench.sh $(BUILD)

clean:
	rm -rf $(BUILD) demo-out
