# Set-up and build in one step: `make run ARGS='-h'` and `make test` work on a
# fresh Debian 12 machine. Everything else is plain CMake (see doc/guide.md, "Building by hand").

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
             libvectorscan-dev libc-ares-dev nlohmann-json3-dev zlib1g-dev
# The metrics: node_exporter scrapes what qv writes, promtool (in prometheus)
# lints it and tests the alert rules, systemd-analyze verifies qv-monitor's units.
# GNU time reports the peak memory of qv alone where a test bounds it; strace
# holds back qv's flush of the metrics file for a signal to land in it.
TEST_PKGS  = libgtest-dev iproute2 util-linux procps python3-jsonschema ansible-core tmux \
             openssh-server openssh-client man-db prometheus-node-exporter prometheus systemd time strace \
             faketime locales chromium
BENCH_PKGS = libbenchmark-dev hyperfine ripgrep strace time bsdutils
EXTRA_PKGS = clang libclang-rt-14-dev valgrind dpkg-dev
PACKAGE_PKGS = rpm
CROSS_PKGS = crossbuild-essential-arm64
EMULATOR_PKGS = qemu-user-static

.PHONY: all run build build-tests build-amd64 build-arm64 test test-arm64 test-sanitize bench fuzz \
        install package deps deps-test deps-bench deps-extra deps-package deps-arm64 \
        deps-emulator clean

all: build

# Why each package is installed, said before it is (packages of one reason
# share a line); a package without a reason of its own takes its group's. A
# reason holds no single quote: the recipe below quotes it so.
WHY_BUILD = the compiler, CMake and the libraries qv is linked with
WHY_TEST  = the tests
WHY_BENCH = the benchmarks
WHY_EXTRA = the sanitizer and fuzz builds
WHY_PACKAGE = rpmbuild, for the .rpm packages
WHY_CROSS = the arm64 cross compiler
WHY_EMULATOR = running the arm64 qv under emulation
WHY.zlib1g-dev = zlib, which compresses the support bundle (-a bundle) qv writes
WHY.libgtest-dev = GoogleTest, which every C++ test is written in
WHY.iproute2 = ip and unshare: the private network namespaces of the network tests
WHY.util-linux = $(WHY.iproute2)
WHY.procps = ps, which qv reads to find the client
WHY.python3-jsonschema = validating every -json document against doc/report.schema.json
WHY.ansible-core = the fleet test: it runs the playbook against hosts on this machine, one over an sshd the test starts itself on 127.0.0.2:22 inside its private network namespace and stops when it ends; on install Debian also enables the host ssh service where systemd runs, which systemctl disable --now ssh turns off
WHY.openssh-server = $(WHY.ansible-core)
WHY.openssh-client = $(WHY.ansible-core)
WHY.tmux = the progress line tests in a real terminal
WHY.man-db = rendering the manual page in the documents test
WHY.prometheus-node-exporter = node_exporter serving the metrics files, promtool linting them and testing the alert rules
WHY.prometheus = $(WHY.prometheus-node-exporter)
WHY.systemd = systemd-analyze verifying the qv-monitor units
WHY.time = GNU time: the peak memory of qv where a test or benchmark bounds it
WHY.strace = holding back the flush of the metrics file, for a signal to land in it
WHY.faketime = a ps whose clock runs days ahead, in the client discovery test
WHY.chromium = the fleet page test: headless Chromium opens fleet.html from disk, with no network (its own network namespace, a fresh profile, background fetches off), for a screenshot and the rendered page
WHY.locales = localedef, which builds the locale whose ps columns the client discovery test reads

# Installs what is missing of $(2), for $(1) (WHY_$(3) where a package has no
# reason of its own): as root with apt-get, otherwise it prints the line to run.
# Quiet when nothing is missing.
define install_missing
	@missing=$$($(foreach p,$(2),dpkg-query -W -f='$${Status}\n' $(p) 2>/dev/null | grep -q 'ok installed' || printf '%s\t%s\n' '$(or $(WHY.$(p)),$(WHY_$(3)))' $(p);)); \
	if [ -n "$$missing" ]; then \
	  packages=$$(printf '%s\n' "$$missing" | cut -f2 | tr '\n' ' '); packages=$${packages% }; \
	  if [ "$$(id -u)" = 0 ]; then verb=Installing; else verb=Missing; fi; \
	  printf '%s\n' "$$missing" | awk -F'\t' -v verb="$$verb" -v purpose='$(1)' \
	    '!($$1 in pkgs) { order[++n] = $$1 } { pkgs[$$1] = pkgs[$$1] " " $$2 } \
	     END { for (i = 1; i <= n; i++) printf "%s for %s:%s (%s)\n", verb, purpose, pkgs[order[i]], order[i] }'; \
	  if [ "$$(id -u)" = 0 ]; then \
	    (apt-get install -y -q --no-install-recommends $$packages >/dev/null || \
	     (apt-get update -q >/dev/null && apt-get install -y -q --no-install-recommends $$packages >/dev/null)) || exit 1; \
	  else \
	    echo "Missing Debian packages. Run:"; echo "  sudo apt-get install -y $$packages"; exit 1; \
	  fi; \
	fi
endef

deps:
	$(call install_missing,the build,$(BUILD_PKGS),BUILD)
deps-test: deps
	$(call install_missing,the tests,$(TEST_PKGS),TEST)
deps-bench: deps
	$(call install_missing,the benchmarks,$(BENCH_PKGS),BENCH)
deps-extra: deps-test
	$(call install_missing,the extra builds,$(EXTRA_PKGS),EXTRA)
deps-package: deps
	$(call install_missing,the packages,$(PACKAGE_PKGS),PACKAGE)
deps-emulator:
	$(call install_missing,the arm64 tests,$(EMULATOR_PKGS),EMULATOR)
# The cross compiler, and apt's index of Debian's arm64 packages, from which
# cmake/arm64-sysroot.sh fetches the libraries (nothing of arm64 is installed).
deps-arm64: deps
	$(call install_missing,the arm64 build,$(CROSS_PKGS),CROSS)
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
