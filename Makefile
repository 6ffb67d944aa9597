# Thin driver over CMake. `make run` builds the program alone and starts it; `make test` builds and runs
# every test, once in the normal build and once more built with AddressSanitizer and
# UndefinedBehaviorSanitizer; `make bench` builds and runs the benchmarks.
BUILD ?= build
ASAN_BUILD ?= build-asan
JOBS ?= $(shell nproc)
SANITIZE := -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all

.PHONY: deps test-deps configure build build-program build-tests build-bench run test test-plain test-asan layers bench clean

deps:
	@tools/install-deps.sh

# The tests and benchmarks also need what the install list holds below its "[tests]" line (a real browser).
test-deps: deps
	@tools/install-deps.sh --tests

configure: deps
	@test -f $(BUILD)/build.ninja || cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

# Everything: the program, every test and every benchmark.
build: configure
	@cmake --build $(BUILD) -j $(JOBS)

build-program: configure
	@cmake --build $(BUILD) -j $(JOBS) --target corkle

build-tests: test-deps configure
	@cmake --build $(BUILD) -j $(JOBS) --target corkle_tests

build-bench: test-deps configure
	@cmake --build $(BUILD) -j $(JOBS) --target corkle_benches

run: build-program
	$(BUILD)/src/corkle

test: layers test-plain test-asan

layers:
	@tools/check-layers.sh

test-plain: build-tests
	cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS) --timeout 300

# The sanitizer build halts on the first report, so a memory fault or undefined behaviour fails the run.
test-asan: test-deps
	@test -f $(ASAN_BUILD)/build.ninja || cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug \
	  -DCMAKE_CXX_FLAGS="$(SANITIZE) -O1" -DCMAKE_EXE_LINKER_FLAGS="$(SANITIZE)" -DCORKLE_SANITIZED=ON
	@cmake --build $(ASAN_BUILD) -j $(JOBS) --target corkle_tests
	cd $(ASAN_BUILD) && QT_QPA_PLATFORM=offscreen \
	  ASAN_OPTIONS=halt_on_error=1:abort_on_error=0:detect_leaks=1:detect_stack_use_after_return=1 \
	  LSAN_OPTIONS=suppressions=$(CURDIR)/tools/lsan-suppressions.txt \
	  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
	  ctest --output-on-failure -j $(JOBS) --timeout 600

# Runs each benchmark program once (CMake's bench_*_autogen folders are skipped) and fails when
# one of them fails or none was built. A program that exits with 77 could not measure on this
# machine (something it needs is missing) and is shown as skipped, not passed. Each program gets
# an empty temporary folder of its own (TMPDIR; also XDG_RUNTIME_DIR when none is set, where Qt
# would make runtime-$USER in it) and fails when it leaves anything in it; the folder goes
# afterwards. What appears in /tmp itself while a program runs and stays after it is only
# shown: other programs on the machine write there too.
bench: build-bench
	@ran=0; passed=0; failed=""; skipped=""; \
	tmpls() { find /tmp /tmp/.X11-unix -mindepth 1 -maxdepth 1 2>/dev/null | sort; }; \
	for b in $(BUILD)/bench/bench_*; do \
	  [ -f "$$b" ] && [ -x "$$b" ] || continue; \
	  name=$${b##*/}; ran=$$((ran + 1)); echo "== $$b"; \
	  tmp=$$(mktemp -d -t corkle-bench.XXXXXX) || exit 1; before=$$(tmpls); \
	  TMPDIR="$$tmp" XDG_RUNTIME_DIR="$${XDG_RUNTIME_DIR:-$$tmp}" "$$b"; rc=$$?; \
	  left=$$(cd "$$tmp" && find . -mindepth 1 -maxdepth 2 | sed 's|^\./||' | sort | head -n 20 | tr '\n' ' '); \
	  if [ -n "$$left" ]; then \
	    echo "$$name left $$(du -sh "$$tmp" | cut -f1) in its temporary folder: $$left"; fi; \
	  rm -rf "$$tmp"; \
	  new=$$(tmpls | grep -vxF "$$before" | tr '\n' ' '); \
	  if [ -n "$$new" ]; then echo "new in /tmp while $$name ran (maybe another program's): $$new"; fi; \
	  if [ -n "$$left" ]; then failed="$$failed $$name(left files)"; \
	  elif [ $$rc -eq 0 ]; then passed=$$((passed + 1)); \
	  elif [ $$rc -eq 77 ]; then skipped="$$skipped $$name"; \
	  else failed="$$failed $$name"; fi; \
	done; \
	if [ $$ran -eq 0 ]; then echo "no benchmark programs in $(BUILD)/bench"; exit 1; fi; \
	if [ -n "$$skipped" ]; then echo "skipped:$$skipped"; fi; \
	if [ -n "$$failed" ]; then echo "failed:$$failed"; exit 1; fi; \
	echo "$$passed of $$ran benchmark programs passed"

clean:
	rm -rf $(BUILD) $(ASAN_BUILD)
