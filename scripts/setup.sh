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

ordnivan_build() {
    cmake -S "$ORDNIVAN_ROOT" -B "$ORDNIVAN_BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build "$ORDNIVAN_BUILD" -j"$(nproc)"
}
