# The two commands of the README, and a few more for developers.
#   make demo    install the 64-bit side, build and run the demo: the stand-in host drives
#                Joystick.dll with two virtual joysticks under Wine (the project's main job)
#   make test    bootstrap, build all presets and run every test; ends with the summary
.PHONY: demo test bootstrap bootstrap-demo build dist fuzz bench soak clean

PRESETS := native threads win64 win32
FUZZ_SECONDS ?= 600

bootstrap:
	@scripts/bootstrap

# What the demo needs and no more: none of 32-bit Wine, the i386 architecture or qemu.
bootstrap-demo:
	@scripts/bootstrap --demo

build: bootstrap
	@for preset in $(PRESETS); do \
	    cmake --preset $$preset >/dev/null && cmake --build --preset $$preset || exit 1; \
	done

# The demo needs only the 64-bit build, the one that runs here.
demo: bootstrap-demo
	@cmake --preset win64 >/dev/null && cmake --build --preset win64 --target joyhost
	@scripts/demo

test: bootstrap
	@scripts/run-tests

# The release bundle: both Windows builds' shipping files, stripped, with their debug files,
# the tools, the reference and checksums, packed into dist/joystick-plugin-VERSION.zip and
# then checked as a user would receive it.
dist: bootstrap
	@for preset in win32 win64; do \
	    cmake --preset $$preset >/dev/null && cmake --build --preset $$preset --target joyhost || exit 1; \
	done
	@bundle=$$(scripts/dist) && scripts/check-dist --run "$$bundle"

# Runs every fuzz target for FUZZ_SECONDS each, keeping what it finds in build/fuzz/found.
fuzz: bootstrap
	@cmake --preset fuzz >/dev/null && cmake --build --preset fuzz
	@scripts/fuzz-long $(FUZZ_SECONDS)

# Runs the Wine tests of threads, unload, timers and the channel SOAK_ROUNDS times (default
# 10) beside busy processes, and reports each failure or hang by its case; SOAK_ARCH=32
# runs the 32-bit build's.
SOAK_ROUNDS ?= 10
soak: bootstrap
	@scripts/soak $(SOAK_ROUNDS)

# Builds the benchmark programs (win64) and runs them under Wine; see docs/performance.md.
bench: bootstrap
	@benchmarks/run

clean:
	rm -rf build dist
