# Shared by scripts/play and scripts/test: installs what is missing from
# Debian, then configures and builds into build/ (or $ORDNIVAN_BUILD).
# Sourced, not run.

ORDNIVAN_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
ORDNIVAN_BUILD=${ORDNIVAN_BUILD:-$ORDNIVAN_ROOT/build}

ordnivan_packages=(
    build-essential cmake pkg-config
    liballegro4-dev
    googletest libgtest-dev libbenchmark-dev
    xvfb xdotool x11-utils imagemagick
    clang-format
    debhelper dpkg-dev lintian desktop-file-utils appstream
)

ordnivan_install_missing() {
    local missing=()
    for p in "${ordnivan_packages[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    local sudo=
    [ "$(id -u)" -ne 0 ] && sudo=sudo
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
}

# Builds everything, or only the targets named.
ordnivan_build() {
    local targets=()
    [ $# -gt 0 ] && targets=(--target "$@")
    cmake -S "$ORDNIVAN_ROOT" -B "$ORDNIVAN_BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build "$ORDNIVAN_BUILD" -j"$(nproc)" "${targets[@]}"
}

# What the game needs to run and be installed, and the tools the display,
# simulator and definition tests call: everything but the unit program and
# the benchmarks.
ordnivan_game_targets=(ordnivan ordnivan-sim ordnivan-defs resources arsenal stage_data icon)
