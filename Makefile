# The two commands of the README, and a few more for developers.
#   make demo    build every preset and show what the plug-in does (the project's main job)
#   make test    bootstrap, build all presets and run every test; ends with the summary
.PHONY: demo test bootstrap build fuzz clean

PRESETS := native win64 win32
FUZZ_SECONDS ?= 600

bootstrap:
	@scripts/bootstrap

build: bootstrap
	@for preset in $(PRESETS); do \
	    cmake --preset $$preset >/dev/null && cmake --build --preset $$preset || exit 1; \
	done

demo: build
	@scripts/demo

test: bootstrap
	@scripts/run-tests

# Runs every fuzz target for FUZZ_SECONDS each, keeping what it finds in build/fuzz/found.
fuzz: bootstrap
	@cmake --preset fuzz >/dev/null && cmake --build --preset fuzz
	@scripts/fuzz-long $(FUZZ_SECONDS)

clean:
	rm -rf build
