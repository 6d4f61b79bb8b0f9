# The two commands a newcomer needs:
#   make run    installs what is missing, builds and starts the meter
#   make test   installs what is missing, builds and runs every test
# and for the Windows exe alone:
#   make windows  installs mingw-w64 and Wine, cross-builds into build-windows/
# and for the packages a user installs:
#   make package  the Debian package, the Windows installer and the Windows
#                 zip, into dist/
BUILD ?= build
WINDOWS_BUILD ?= build-windows
# Options for the configure steps, e.g. CMAKE_FLAGS=-DQUORVEL_WERROR=ON (as CI
# builds: warnings in our code are errors).
CMAKE_FLAGS ?=
PACKAGE_BUILD ?= build-package
DIST ?= dist
JOBS ?= 2

# The Windows build: mingw-w64's compilers of the posix thread model (with
# windres), GoogleTest's source to build for Windows, and Wine to run the
# tests (Wine only recommends the fonts it draws Arial with).
WINDOWS_PACKAGES := cmake make googletest g++-mingw-w64-x86-64-posix wine wine64 fonts-liberation

# The packages: the programs' build (debian/control's Build-Depends),
# Debian's package tools and the checkers the package tests run (lintian,
# desktop-file-validate, appstreamcli, man, the hicolor icon theme), NSIS
# for the Windows installer, zip and unzip, and pefile to read the version
# and icons of the Windows programs.
PACKAGE_PACKAGES := cmake g++ make pkgconf libcli11-dev libfltk1.3-dev libfontconfig-dev \
  libasound2-dev libpulse-dev libjack-jackd2-dev libsoxr-dev libsndfile1-dev libebur128-dev libx11-dev libcairo2-dev \
  nlohmann-json3-dev debhelper dpkg-dev lintian desktop-file-utils appstream man-db hicolor-icon-theme \
  nsis zip unzip python3-pefile \
  $(WINDOWS_PACKAGES)

# Debian packages the build, the tests (the Windows build's and the
# packages' too) and the demo need; clang-tidy for the test that checks the
# code with it (tests/lint/); pipewire-jack for pw-jack, which runs the meter
# on PipeWire's libjack (kept aside: jackd2's stays the one programs load).
# Not pipewire-alsa: it would remove pulseaudio, which the tests run.
PACKAGES := cmake g++ make pkg-config \
  libgtest-dev libgmock-dev libbenchmark-dev libcli11-dev libcairo2-dev nlohmann-json3-dev \
  libfltk1.3-dev libfontconfig-dev libasound2-dev libasound2-plugins libpulse-dev libsndfile1-dev libebur128-dev \
  libjack-jackd2-dev libsoxr-dev jackd2 pipewire-jack \
  pulseaudio pulseaudio-utils pipewire pipewire-pulse wireplumber dbus-daemon xvfb x11-utils x11-xserver-utils xdotool wmctrl openbox \
  imagemagick fonts-liberation fonts-dejavu-core sox python3 clang libclang-rt-dev clang-tidy \
  $(WINDOWS_PACKAGES) $(PACKAGE_PACKAGES)

SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

.PHONY: all setup setup-windows setup-package configure build test run bench windows package clean
all: build

# install_missing: installs those of the packages $(1) that are not installed.
define install_missing
	@missing=$$(for p in $(1); do \
	  dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q '^install ok installed' || echo $$p; \
	done); \
	if [ -n "$$missing" ]; then \
	  echo "installing:" $$missing; \
	  $(SUDO) apt-get update -qq && \
	  $(SUDO) env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $$missing; \
	fi
endef

setup:
	$(call install_missing,$(PACKAGES))

setup-windows:
	$(call install_missing,$(WINDOWS_PACKAGES))

setup-package:
	$(call install_missing,$(PACKAGE_PACKAGES))

configure: setup
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD) -j$(JOBS)

test: build
	ctest --test-dir $(BUILD) --output-on-failure

run: build
	tools/run.sh $(BUILD)

bench: build
	bench/run-benchmarks.sh $(BUILD)

# The Windows build alone (its tests: ctest --test-dir build-windows).
windows: setup-windows
	cmake -S . -B $(WINDOWS_BUILD) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake $(CMAKE_FLAGS)
	cmake --build $(WINDOWS_BUILD) -j$(JOBS)

# The three packages, into dist/: the .deb built by dpkg-buildpackage from
# debian/ (kept when dist/ already holds one built from the same sources),
# the Windows installer and the zip from the Windows exe of build-windows/.
# The version and the templates come from a configured tree of their own.
package: setup-package
	cmake -S . -B $(PACKAGE_BUILD) -DBUILD_TESTING=OFF -DQUORVEL_BENCHMARKS=OFF
	cmake -S . -B $(WINDOWS_BUILD) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
	cmake --build $(WINDOWS_BUILD) --target quorvel -j$(JOBS)
	packaging/debian-package.sh $(PACKAGE_BUILD) $(DIST)
	packaging/windows-package.sh $(PACKAGE_BUILD) $(WINDOWS_BUILD)/quorvel.exe $(DIST)

clean:
	rm -rf $(BUILD) $(WINDOWS_BUILD) $(PACKAGE_BUILD) $(DIST)
