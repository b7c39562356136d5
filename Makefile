# Set-up and build in one step: `make run ARGS='-h'` and `make test` work on a
# fresh Debian 12 machine. Everything else is plain CMake (see README.md).

BUILD     ?= build
ARGS      ?=
PREFIX    ?= /usr/local
JOBS      ?= $(shell nproc 2>/dev/null || echo 2)
FUZZ_SECONDS ?= 60
FUZZ_CXX  ?= clang++-14
# Warnings as errors: on in CI (where CI is set) or when asked, never by default.
WERROR    ?= $(if $(filter-out 0 false,$(CI)),ON,OFF)
CMAKE_FLAGS = -DQV_WERROR=$(WERROR)
# The architectures `make package` builds for: amd64 (this machine's), arm64.
ARCH      ?= amd64 arm64
PACKAGES   = $(abspath $(BUILD))/packages
SYSROOT_ARM64 = $(BUILD)-arm64/sysroot

# Debian packages the build and the tests need.
BUILD_PKGS = g++ cmake make pkg-config file libyaml-cpp-dev libre2-dev \
             libvectorscan-dev libc-ares-dev nlohmann-json3-dev
# The metrics: node_exporter scrapes what qv writes, promtool (in prometheus)
# lints it and tests the alert rules, systemd-analyze verifies qv-monitor's units.
# GNU time reports the peak memory of qv alone where a test bounds it.
TEST_PKGS  = libgtest-dev iproute2 util-linux procps python3-jsonschema ansible-core tmux \
             openssh-server openssh-client man-db prometheus-node-exporter prometheus systemd time \
             faketime locales
BENCH_PKGS = libbenchmark-dev hyperfine ripgrep strace time bsdutils
EXTRA_PKGS = clang libclang-rt-14-dev valgrind dpkg-dev
PACKAGE_PKGS = rpm
CROSS_PKGS = crossbuild-essential-arm64
EMULATOR_PKGS = qemu-user-static

.PHONY: all run build build-tests build-amd64 build-arm64 test test-arm64 test-sanitize bench fuzz \
        install package deps deps-test deps-bench deps-extra deps-package deps-arm64 \
        deps-emulator clean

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
deps-package: deps
	$(call install_missing,$(PACKAGE_PKGS))
deps-emulator:
	$(call install_missing,$(EMULATOR_PKGS))
# The cross compiler, and apt's index of Debian's arm64 packages, from which
# cmake/arm64-sysroot.sh fetches the libraries (nothing of arm64 is installed).
deps-arm64: deps
	$(call install_missing,$(CROSS_PKGS))
	@if ! apt-cache show libyaml-cpp-dev:arm64 >/dev/null 2>&1; then \
	  if [ "$$(id -u)" = 0 ]; then \
	    echo "Adding Debian's arm64 packages to apt's index"; \
	    (dpkg --add-architecture arm64 && apt-get update -q >/dev/null) || exit 1; \
	  else \
	    echo "apt does not list Debian's arm64 packages. Run:"; \
	    echo "  sudo dpkg --add-architecture arm64 && sudo apt-get update"; exit 1; \
	  fi; \
	fi

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS) >/dev/null
	cmake --build $(BUILD) -j $(JOBS) --target qv

run: build
	./$(BUILD)/qv $(ARGS)

build-tests: deps-test
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DQV_TESTS=ON $(CMAKE_FLAGS) >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

test: build-tests
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# qv and its manual page for this machine (amd64), or cross-built for arm64
# against the arm64 libraries unpacked into $(SYSROOT_ARM64).
build-amd64: build
	cmake --build $(BUILD) -j $(JOBS) --target qv_docs
build-arm64: deps-arm64 $(SYSROOT_ARM64)/complete
	cmake -S . -B $(BUILD)-arm64 -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS) \
	  -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/aarch64-linux-gnu.cmake >/dev/null
	cmake --build $(BUILD)-arm64 -j $(JOBS) --target qv qv_docs
$(SYSROOT_ARM64)/complete: cmake/arm64-sysroot.sh | deps-arm64
	cmake/arm64-sysroot.sh $(SYSROOT_ARM64)

# The suite once more, its end-to-end tests running the arm64 qv under
# qemu-user-static (the unit tests, built for this machine, just run again),
# their wall-clock bounds stretched for the emulator.
test-arm64: build-tests deps-emulator build-arm64
	@[ -x $(BUILD)-arm64/qv-emulated ] || { echo "no $(BUILD)-arm64/qv-emulated: is qemu-aarch64-static installed?"; exit 1; }
	cd $(BUILD) && QV_TEST_BINARY=$(abspath $(BUILD)-arm64)/qv-emulated QV_TEST_TIME_SCALE=2 \
	  ctest --output-on-failure -j $(JOBS)

# The whole suite once more with AddressSanitizer, UBSan and leak detection.
test-sanitize: deps-extra
	cmake -S . -B $(BUILD)-sanitize -DCMAKE_BUILD_TYPE=Debug -DQV_TESTS=ON -DQV_SANITIZE=ON $(CMAKE_FLAGS) >/dev/null
	cmake --build $(BUILD)-sanitize -j $(JOBS)
	cd $(BUILD)-sanitize && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ctest --output-on-failure -j $(JOBS)

# The build gains qv_bench, the scan's micro-benchmarks, which bench/matcher.sh runs.
bench: CMAKE_FLAGS += -DQV_BENCHMARKS=ON
bench: deps-bench build-tests
	bench/run $(BUILD)

# Each libFuzzer target for FUZZ_SECONDS, from its seeds under fuzz/corpus/.
fuzz: deps-extra
	cmake -S . -B $(BUILD)-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=$(FUZZ_CXX) \
	  -DQV_FUZZ=ON -DQV_SANITIZE=ON $(CMAKE_FLAGS) >/dev/null
	cmake --build $(BUILD)-fuzz -j $(JOBS) --target qv_fuzz
	fuzz/run $(BUILD)-fuzz $(FUZZ_SECONDS)

# bin/qv, its manual page and bash completion under $(DESTDIR)$(PREFIX).
install: build
	cmake --build $(BUILD) -j $(JOBS) --target qv_docs
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

# A .deb, an .rpm and a .tar.gz of the same tree for each architecture in ARCH,
# and SHA256SUMS over them, in $(BUILD)/packages.
package: deps-package $(if $(filter amd64,$(ARCH)),build-amd64) $(if $(filter arm64,$(ARCH)),build-arm64)
	@for arch in $(ARCH); do case $$arch in amd64|arm64) ;; \
	  *) echo "ARCH names amd64, arm64 or both, not $$arch" >&2; exit 2;; esac; done
	rm -rf $(PACKAGES)
	$(if $(filter amd64,$(ARCH)),cd $(BUILD) && cpack -B $(PACKAGES))
	$(if $(filter arm64,$(ARCH)),cd $(BUILD)-arm64 && cpack -B $(PACKAGES))
	cd $(PACKAGES) && sha256sum qv[_-]*.* > SHA256SUMS && cat SHA256SUMS

clean:
	rm -rf $(BUILD) $(BUILD)-sanitize $(BUILD)-fuzz $(BUILD)-arm64
