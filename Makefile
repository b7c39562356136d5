# Set-up and build in one step: `make run ARGS='-h'` and `make test` work on a
# fresh Debian 12 machine. Everything else is plain CMake (see README.md).

BUILD     ?= build
ARGS      ?=
PREFIX    ?= /usr/local
JOBS      ?= $(shell nproc 2>/dev/null || echo 2)
FUZZ_SECONDS ?= 60
FUZZ_CXX  ?= clang++-14

# Debian packages the build and the tests need.
BUILD_PKGS = g++ cmake make pkg-config file libyaml-cpp-dev libre2-dev \
             libvectorscan-dev libc-ares-dev
TEST_PKGS  = libgtest-dev iproute2 util-linux procps
BENCH_PKGS = libbenchmark-dev hyperfine ripgrep time
EXTRA_PKGS = clang libclang-rt-14-dev valgrind dpkg-dev

.PHONY: all run build test test-sanitize bench fuzz install package deps deps-test deps-bench deps-extra clean

all: build

# Installs what is missing: as root with apt-get, otherwise it prints the line to run.
define install_missing
	@missing=$$(for p in $(1); do dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q 'ok installed' || echo $$p; done); \
	if [ -n "$$missing" ]; then \
	  if [ "$$(id -u)" = 0 ]; then \
	    echo "Installing: $$missing"; \
	    (apt-get install -y -q --no-install-recommends $$missing >/dev/null || \
	     (apt-get update -q >/dev/null && apt-get install -y -q --no-install-recommends $$missing >/dev/null)) || exit 1; \
	  else \
	    echo "Missing Debian packages. Run:"; echo "  sudo apt-get install -y $$missing"; exit 1; \
	  fi; \
	fi
endef

deps:
	$(call install_missing,$(BUILD_PKGS))
deps-test: deps
	$(call install_missing,$(TEST_PKGS))
deps-bench: deps
	$(call install_missing,$(BENCH_PKGS))
deps-extra: deps-test
	$(call install_missing,$(EXTRA_PKGS))

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release >/dev/null
	cmake --build $(BUILD) -j $(JOBS) --target qv

run: build
	./$(BUILD)/qv $(ARGS)

test: deps-test
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DQV_TESTS=ON >/dev/null
	cmake --build $(BUILD) -j $(JOBS)
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The whole suite once more with AddressSanitizer, UBSan and leak detection.
test-sanitize: deps-extra
	cmake -S . -B $(BUILD)-sanitize -DCMAKE_BUILD_TYPE=Debug -DQV_TESTS=ON -DQV_SANITIZE=ON >/dev/null
	cmake --build $(BUILD)-sanitize -j $(JOBS)
	cd $(BUILD)-sanitize && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ctest --output-on-failure -j $(JOBS)

bench: deps-test deps-bench
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DQV_TESTS=ON >/dev/null
	cmake --build $(BUILD) -j $(JOBS)
	bench/run $(BUILD)

# Each libFuzzer target for FUZZ_SECONDS, from its seeds under fuzz/corpus/.
fuzz: deps-extra
	cmake -S . -B $(BUILD)-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=$(FUZZ_CXX) \
	  -DQV_FUZZ=ON -DQV_SANITIZE=ON >/dev/null
	cmake --build $(BUILD)-fuzz -j $(JOBS) --target qv_fuzz
	fuzz/run $(BUILD)-fuzz $(FUZZ_SECONDS)

# bin/qv, its manual page and bash completion under $(DESTDIR)$(PREFIX).
install: build
	cmake --build $(BUILD) -j $(JOBS) --target qv_docs
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

# A .deb and a .tar.gz of the same tree, in $(BUILD)/packages.
package: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release >/dev/null
	cmake --build $(BUILD) -j $(JOBS) --target qv qv_docs
	cd $(BUILD) && cpack

clean:
	rm -rf $(BUILD) $(BUILD)-sanitize $(BUILD)-fuzz
