# Installs the Debian packages the build and the tests need, when any is missing.
# Sourced by run.sh, test.sh and bench.sh.
PRISM_PACKAGES=(
    build-essential cmake ninja-build pkg-config bison flex
    qtbase5-dev libqt5svg5-dev qtdeclarative5-dev qml-module-qtquick2 qml-module-qtquick-controls2
    qml-module-qtquick-layouts qml-module-qtquick-window2
    zlib1g-dev libbz2-dev libusb-1.0-0-dev
    libgtest-dev libgmock-dev googletest libbenchmark-dev
    python3 python3-numpy python3-scipy python3-matplotlib python3-crcmod python3-pandas
    zip unzip p7zip-full libssl-dev python3-cryptography
    clang libclang-rt-14-dev
    libfftw3-dev libhowardhinnant-date-dev
)

prism_install_deps() {
    local missing=()
    local p
    for p in "${PRISM_PACKAGES[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

prism_jobs() {
    echo "${PRISM_JOBS:-$(nproc 2>/dev/null || echo 2)}"
}
