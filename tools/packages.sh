# The Debian packages the build, the program and the tests need; sourced by run.sh and test.sh.
build_packages=(
  g++ cmake ninja-build pkg-config
  qt6-base-dev libgl-dev libx11-dev fonts-liberation
  librtmidi-dev libasound2-dev libjack-jackd2-dev jackd2 zlib1g-dev
  libebur128-dev libfftw3-dev libsndfile1-dev libaubio-dev
)
test_packages=(
  clang-format libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth xdotool x11-utils desktop-file-utils appstream
  clang-14 libclang-rt-14-dev
  pipewire pipewire-bin pipewire-jack alsa-utils midicsv
  lintian qemu-system-x86 busybox-static xz-utils kmod
  setbfree amsynth libnlopt-dev
)
