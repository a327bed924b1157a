#!/usr/bin/env bash
# Installs everything the service and its tests need on Debian 12, as root.
# Idempotent: packages already present are kept, and SDL3 is built only when
# its prefix does not already hold the pinned version built with the pinned
# options.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=sdl3-version.sh
. "$here/sdl3-version.sh"

export DEBIAN_FRONTEND=noninteractive

packages=(
    build-essential cmake ninja-build pkg-config git ca-certificates dpkg-dev
    qt6-base-dev libasound2-dev libevdev-dev libxcb1-dev libxcb-xinput-dev libxcb-xkb-dev
    libxkbcommon-dev libxkbcommon-x11-dev libzstd-dev libudev-dev
    # The display list loads these by name at run time; their headers give it
    # types and protocol constants, nothing links them.
    libwayland-client0 libx11-6 libxrandr2 libwayland-dev libx11-dev libxrandr-dev
    googletest libgtest-dev libgmock-dev libbenchmark-dev
    umockdev libumockdev-dev xvfb x11-xkb-utils xinput libxcb-xtest0-dev x11-xserver-utils xdotool weston
    # More display servers: Xorg's dummy driver (several RandR outputs, and the
    # core's inputtest driver for slave pointers of any name) and sway
    # headless (wl_output version 4).
    xserver-xorg-core xserver-xorg-video-dummy sway
    python3
    clang-14 libfuzzer-14-dev libclang-rt-14-dev clang-format-14
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
    apt-get update
    apt-get install -y --no-install-recommends "${missing[@]}"
fi

# Every SDL option that changes what SDL does is set here, so that nothing a
# machine happens to have installed decides it. udev is on, as desktop users
# run SDL: hot-plug then comes from udev's announcements, and udev classifies
# the devices. The rest that SDL would switch on when it finds a library is off.
sdl3_options=(
    -DCMAKE_BUILD_TYPE=Release
    -DCMAKE_INSTALL_LIBDIR=lib
    -DSDL_UNIX_CONSOLE_BUILD=ON
    -DSDL_SHARED=ON -DSDL_STATIC=OFF -DSDL_TEST_LIBRARY=OFF -DSDL_TESTS=OFF -DSDL_EXAMPLES=OFF
    -DSDL_VIDEO=OFF -DSDL_AUDIO=OFF -DSDL_RENDER=OFF -DSDL_GPU=OFF -DSDL_CAMERA=OFF -DSDL_DIALOG=OFF
    -DSDL_JOYSTICK=ON -DSDL_HAPTIC=ON -DSDL_HIDAPI=ON -DSDL_HIDAPI_JOYSTICK=ON -DSDL_VIRTUAL_JOYSTICK=ON
    -DSDL_POWER=ON -DSDL_SENSOR=ON
    -DSDL_LIBUDEV=ON
    -DSDL_HIDAPI_LIBUSB=OFF -DSDL_DBUS=OFF -DSDL_IBUS=OFF -DSDL_LIBURING=OFF -DSDL_PIPEWIRE=OFF
    -DSDL_LIBICONV=OFF -DSDL_SYSTEM_ICONV=ON -DSDL_CCACHE=OFF -DSDL_ASAN=OFF -DSDL_ASSERTIONS=auto
)
# What the prefix must have been built from; kept in the prefix and compared.
sdl3_stamp_file="$SDL3_PREFIX/share/tessera-sdl3-build"
sdl3_stamp="$SDL3_DEBIAN_VERSION ${sdl3_options[*]}"

installed_version() {
    local pc="$SDL3_PREFIX/lib/pkgconfig/sdl3.pc"
    [ -f "$pc" ] && sed -n 's/^Version: *//p' "$pc"
}

sdl3_is_current() {
    [ "$(installed_version || true)" = "$SDL3_VERSION" ] &&
        [ -f "$sdl3_stamp_file" ] && [ "$(cat "$sdl3_stamp_file")" = "$sdl3_stamp" ]
}

if ! sdl3_is_current; then
    # Trixie's source only: a binary trixie source would pull in trixie's libc.
    src_list=/etc/apt/sources.list.d/trixie-src.sources
    if [ ! -f "$src_list" ]; then
        cat > "$src_list" <<SRC
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: trixie
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
    fi
    apt-get update
    work="$(mktemp -d)"
    trap 'rm -rf "$work"' EXIT
    (cd "$work" && apt-get source --download-only "libsdl3=$SDL3_DEBIAN_VERSION" \
        && dpkg-source -x --skip-patches ./*.dsc src)
    cmake -S "$work/src" -B "$work/build" -G Ninja -DCMAKE_INSTALL_PREFIX="$SDL3_PREFIX" "${sdl3_options[@]}"
    # SDL quietly goes without udev when its header is missing.
    grep -q '^#define HAVE_LIBUDEV_H 1' "$work/build/include-config-release/build_config/SDL_build_config.h" \
        || { echo "SDL3 was configured without udev" >&2; exit 1; }
    cmake --build "$work/build" -j "$(nproc)"
    # A prefix left from another build must not mix with this one.
    rm -rf "$SDL3_PREFIX"
    cmake --install "$work/build"
    [ "$(installed_version)" = "$SDL3_VERSION" ] || { echo "SDL3 install did not yield $SDL3_VERSION" >&2; exit 1; }
    printf '%s\n' "$sdl3_stamp" > "$sdl3_stamp_file"
fi
