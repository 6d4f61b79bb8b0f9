# The two commands a newcomer needs:
#   make run    installs what is missing, builds and starts the meter
#   make test   installs what is missing, builds and runs every test
BUILD ?= build
JOBS ?= 2

# Debian packages the build, the tests and the demo need.
PACKAGES := cmake g++ make pkg-config \
  libgtest-dev libgmock-dev libbenchmark-dev libcli11-dev \
  libfltk1.3-dev libfontconfig-dev libasound2-dev libasound2-plugins libsndfile1-dev \
  pulseaudio pulseaudio-utils pipewire pipewire-pulse wireplumber dbus-daemon xvfb x11-utils xdotool wmctrl openbox \
  imagemagick fonts-liberation fonts-dejavu-core sox clang libclang-rt-dev

SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

.PHONY: all setup configure build test run bench clean
all: build

setup:
	@missing=$$(for p in $(PACKAGES); do \
	  dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q '^install ok installed' || echo $$p; \
	done); \
	if [ -n "$$missing" ]; then \
	  echo "installing:" $$missing; \
	  $(SUDO) apt-get update -qq && \
	  $(SUDO) env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $$missing; \
	fi

configure: setup
	cmake -S . -B $(BUILD)

build: configure
	cmake --build $(BUILD) -j$(JOBS)

test: build
	ctest --test-dir $(BUILD) --output-on-failure

run: build
	tools/run.sh $(BUILD)

bench: build
	bench/run-benchmarks.sh $(BUILD)

clean:
	rm -rf $(BUILD)
