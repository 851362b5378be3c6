# Two commands set everything up: `make run` and `make test`.
BUILD_DIR ?= build
BUILD_TYPE ?= RelWithDebInfo
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

# Debian 12 packages the build and the tests need.
PACKAGES := cmake g++ make pkg-config libmicrohttpd-dev nlohmann-json3-dev libsqlite3-dev \
	qt6-base-dev libhidapi-dev libgtest-dev libgmock-dev libbenchmark-dev \
	fonts-liberation \
	prometheus-cpp-dev prometheus dpkg-dev file desktop-file-utils appstream groff-base go-md2man \
	libtomlplusplus-dev libsystemd-dev libxcb1-dev libmosquitto-dev
# What the hidraw tests boot a Debian kernel with (QEMU, a static busybox for
# its initramfs, xz to unpack the kernel). Without them those tests are skipped.
HIDRAW_PACKAGES := qemu-system-x86 busybox-static xz-utils
# The real X servers, window manager, notification area and compositor the
# desktop tests run the windows under, weston with Qt's Wayland plugin, and
# dbus-daemon for the notification test's session bus of its own.
# Without them those tests are skipped.
DESKTOP_PACKAGES := xvfb xauth xdotool x11-utils x11-xserver-utils openbox tint2 picom imagemagick wmctrl \
	weston qt6-wayland dbus-daemon at-spi2-core python3-pyatspi
# The shells whose completion of kvrns-cli the packaging tests run, and
# lintian, which checks the .deb.
COMPLETION_PACKAGES := bash-completion zsh lintian
# What the Windows build needs: Debian's mingw-w64 cross compiler, wine to
# run its tests, NSIS for the installer, tclsh and dpkg-source for the
# dependencies' Debian sources, ninja to build them. Without them the
# Windows tests are skipped.
# A real MQTT broker and its clients, and a real browser, for the tests of
# kvrns-cli mqtt and of serve's live view. Without them those are skipped.
REACH_PACKAGES := mosquitto mosquitto-clients chromium curl
WINDOWS_PACKAGES := g++-mingw-w64-x86-64-posix wine wine64 nsis tcl dpkg-dev ninja-build
WINDOWS_BUILD_DIR ?= $(BUILD_DIR)-windows
WINDOWS_DASHBOARD_BUILD_DIR ?= $(BUILD_DIR)-windows-dashboard
WINDOWS_CACHE ?= $(CURDIR)/.cache/windows
# What `make bench` needs beyond that: a virtual X server for the dashboard,
# xdotool to see its window appear, openbox and tint2 for a desktop with a
# notification area, strace to count wake-ups, psensor and liquidctl to
# compare with.
BENCH_PACKAGES := xvfb xauth xdotool x11-utils openbox tint2 strace psensor python3 mosquitto curl liquidctl
# What `make fuzz` needs beyond that: clang with its fuzzer and sanitizer runtimes.
FUZZ_PACKAGES := clang libclang-rt-14-dev
# Seconds each fuzz target runs in `make fuzz`.
FUZZ_SECONDS ?= 60

SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

.PHONY: all deps bench-deps fuzz-deps configure build run test bench fuzz screenshots sanitize clean windows \
	windows-dashboard screenshots-windows

all: build

deps:
	@$(MAKE) --no-print-directory install-packages WANTED="$(PACKAGES)"
	@$(MAKE) --no-print-directory install-packages WANTED="$(HIDRAW_PACKAGES)" || \
		echo "make: $(HIDRAW_PACKAGES) could not be installed; the hidraw tests will be skipped"
	@$(MAKE) --no-print-directory install-packages WANTED="$(DESKTOP_PACKAGES)" || \
		echo "make: $(DESKTOP_PACKAGES) could not be installed; the desktop tests will be skipped"
	@$(MAKE) --no-print-directory install-packages WANTED="$(COMPLETION_PACKAGES)" || \
		echo "make: $(COMPLETION_PACKAGES) could not be installed; those packaging checks will be skipped"
	@$(MAKE) --no-print-directory install-packages WANTED="$(REACH_PACKAGES)" || \
		echo "make: $(REACH_PACKAGES) could not be installed; the MQTT and web view tests will be skipped"
	@$(MAKE) --no-print-directory install-packages WANTED="$(WINDOWS_PACKAGES)" || \
		echo "make: $(WINDOWS_PACKAGES) could not be installed; the Windows build and its tests will be skipped"

bench-deps:
	@$(MAKE) --no-print-directory install-packages WANTED="$(PACKAGES) $(BENCH_PACKAGES)"

fuzz-deps:
	@$(MAKE) --no-print-directory install-packages WANTED="$(PACKAGES) $(FUZZ_PACKAGES)"

install-packages:
	@missing=""; for p in $(WANTED); do \
		dpkg -s $$p >/dev/null 2>&1 || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
		echo "Installing:$$missing"; \
		$(SUDO) apt-get update -qq && \
		DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -qq --no-install-recommends $$missing; \
	fi

configure: deps
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DKVRNS_BUILD_TESTS=ON -DKVRNS_BUILD_BENCH=ON -DKVRNS_SANITIZE=OFF \
		-DKVRNS_WINDOWS_BUILD_DIR=$(CURDIR)/$(WINDOWS_BUILD_DIR)

build: configure
	cmake --build $(BUILD_DIR) -j$(JOBS)

# The dashboard on the simulated supply; on a machine without a display, the
# same supply on the terminal.
run: build
	@if [ -n "$$DISPLAY$$WAYLAND_DISPLAY" ]; then \
		$(BUILD_DIR)/src/kvrns --device sim; \
	else \
		echo "No display found: showing the simulated supply on the terminal instead."; \
		$(BUILD_DIR)/src/kvrns-cli status --device sim --cycles 3; \
	fi

# The Windows build comes along where its tools could be installed.
test: build
	@if command -v x86_64-w64-mingw32-g++-posix >/dev/null && command -v wine >/dev/null; then \
		$(MAKE) --no-print-directory windows; \
	else \
		echo "make: no mingw-w64 or wine here; the Windows tests will be skipped"; \
	fi
	XDG_STATE_HOME=$(CURDIR)/$(BUILD_DIR)/test-state ctest --test-dir $(BUILD_DIR) -j$(JOBS) --output-on-failure

bench: bench-deps build
	bench/run_all.sh $(BUILD_DIR) 60

# The fuzz targets built with clang and libFuzzer: first their committed
# corpora, then FUZZ_SECONDS of fuzzing each.
fuzz: fuzz-deps
	CC=clang CXX=clang++ cmake -S tests/fuzz -B $(BUILD_DIR)-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD_DIR)-fuzz -j$(JOBS)
	ctest --test-dir $(BUILD_DIR)-fuzz --output-on-failure
	tests/fuzz/run.sh $(BUILD_DIR)-fuzz $(FUZZ_SECONDS)

screenshots: build
	cmake --build $(BUILD_DIR) --target screenshots

# Everything and every test under AddressSanitizer and UndefinedBehaviorSanitizer,
# the soak tests and the fuzz corpora included; CI runs it after `make test`.
sanitize: deps
	cmake -S . -B $(BUILD_DIR)-asan -DCMAKE_BUILD_TYPE=Debug -DKVRNS_SANITIZE=ON -DKVRNS_BUILD_BENCH=OFF
	cmake --build $(BUILD_DIR)-asan -j$(JOBS)
	XDG_STATE_HOME=$(CURDIR)/$(BUILD_DIR)-asan/test-state ctest --test-dir $(BUILD_DIR)-asan -j$(JOBS) --output-on-failure

# kvrns-cli.exe, the core and their tests for 64-bit Windows, cross-built
# with Debian's mingw-w64 against libraries built from Debian's own sources
# (once per machine, in .cache/windows).
windows: deps
	@deps=$$(packaging/windows/build_deps.sh $(WINDOWS_CACHE)) && \
	PKG_CONFIG_LIBDIR=$$deps/lib/pkgconfig cmake -S . -B $(WINDOWS_BUILD_DIR) -G Ninja \
		-DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/packaging/windows/mingw-w64-x86_64.cmake \
		-DCMAKE_PREFIX_PATH=$$deps -DCMAKE_FIND_ROOT_PATH=$$deps -DCMAKE_BUILD_TYPE=Release \
		-DKVRNS_BUILD_GUI=OFF -DKVRNS_BUILD_BENCH=OFF -DKVRNS_BUILD_TESTS=ON && \
	PKG_CONFIG_LIBDIR=$$deps/lib/pkgconfig cmake --build $(WINDOWS_BUILD_DIR) -j$(JOBS)

# The dashboard for Windows too: Qt's qtbase built from Debian's source
# (once per machine, about 20 minutes on 2 cores, so not part of `make test`),
# kvrns.exe, its window tests under wine, and the installer
# ($(WINDOWS_DASHBOARD_BUILD_DIR)/kvrns-setup.exe) installed and removed under wine.
windows-dashboard: deps
	@deps=$$(packaging/windows/build_deps.sh $(WINDOWS_CACHE)) && qt=$$(packaging/windows/build_qt.sh $(WINDOWS_CACHE)) && \
	PKG_CONFIG_LIBDIR=$$deps/lib/pkgconfig cmake -S . -B $(WINDOWS_DASHBOARD_BUILD_DIR) -G Ninja \
		-DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/packaging/windows/mingw-w64-x86_64.cmake \
		-DCMAKE_PREFIX_PATH="$$deps;$$qt" -DCMAKE_FIND_ROOT_PATH="$$deps;$$qt" -DCMAKE_BUILD_TYPE=Release \
		-DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake -DKVRNS_WINE_DLL_DIRS=$$qt/bin \
		-DKVRNS_BUILD_GUI=ON -DKVRNS_BUILD_BENCH=OFF -DKVRNS_BUILD_TESTS=ON && \
	PKG_CONFIG_LIBDIR=$$deps/lib/pkgconfig cmake --build $(WINDOWS_DASHBOARD_BUILD_DIR) -j$(JOBS) && \
	packaging/windows/make_installer.sh $(WINDOWS_DASHBOARD_BUILD_DIR) $(WINDOWS_DASHBOARD_BUILD_DIR)/kvrns-setup.exe $$qt && \
	bash tests/windows/run_under_wine.sh $(WINDOWS_DASHBOARD_BUILD_DIR) && \
	bash tests/windows/installer.sh $(WINDOWS_DASHBOARD_BUILD_DIR) $$qt

# The Windows dashboard installed by its installer and shown under wine.
screenshots-windows: windows-dashboard
	tools/screenshots/windows.sh $(WINDOWS_DASHBOARD_BUILD_DIR) $$(packaging/windows/build_qt.sh $(WINDOWS_CACHE)) \
		docs/screenshots/windows/dashboard.png

clean:
	rm -rf $(BUILD_DIR) $(BUILD_DIR)-asan $(BUILD_DIR)-fuzz $(WINDOWS_BUILD_DIR) $(WINDOWS_DASHBOARD_BUILD_DIR)
