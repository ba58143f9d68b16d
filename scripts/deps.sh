# Installs the Debian packages the build and the tests need, when any is missing.
# Sourced by run.sh, test.sh and bench.sh.
PRISM_PACKAGES=(
    build-essential cmake ninja-build pkg-config bison flex ccache mold
    qtbase5-dev libqt5svg5-dev qtdeclarative5-dev qml-module-qtquick2 qml-module-qtquick-controls qml-module-qtquick-controls2
    qml-module-qtquick-layouts qml-module-qtquick-window2
    zlib1g-dev libbz2-dev libusb-1.0-0-dev libxcb1-dev
    libgtest-dev libgmock-dev googletest libbenchmark-dev
    python3 python3-numpy python3-scipy python3-matplotlib python3-crcmod python3-pandas
    zip unzip p7zip-full libssl-dev python3-cryptography srecord
    clang libclang-rt-14-dev
    libfftw3-dev libhowardhinnant-date-dev
    fonts-dejavu-core fontconfig python3-pil
    dbus-daemon python3-dbus python3-gi
    proj-data geographiclib-tools
    xvfb xauth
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

# Every tree compiles through ccache. Paths below the checkout are hashed relative to it and the
# working folder is not hashed, so a fresh clone in another folder reuses what an earlier one built.
# The cache stays in ccache's own folder, bounded: the test, TSan, fuzz and benchmark trees of one
# CI run together hold more than 5 GB of objects, so a smaller bound evicted the first tree's objects
# while the last one built and the next run missed them.
prism_ccache_env() {
    export CCACHE_BASEDIR="$PWD"
    export CCACHE_NOHASHDIR=true
    export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-16G}"
    # Precompiled headers: the .gch is included with -include; its defines and time macros may differ.
    export CCACHE_SLOPPINESS="pch_defines,time_macros,include_file_mtime,include_file_ctime"
    # Every object of a layer includes its precompiled header, some 100 MB: with the inode cache
    # it is hashed once per build, not once per object, which is most of the time of a cache hit.
    export CCACHE_INODECACHE=true
}

# The CMake arguments that put ccache in front of the compilers.
prism_ccache_cmake_args() {
    echo "-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache"
}

# Hits and misses counted so far: "hits misses".
prism_ccache_counts() {
    ccache --print-stats 2>/dev/null | awk '
        $1 == "direct_cache_hit" || $1 == "preprocessed_cache_hit" { hits += $2 }
        $1 == "cache_miss" { misses += $2 }
        END { print hits + 0, misses + 0 }'
}

# One line on what the build since "before" (prism_ccache_counts) took from the cache.
prism_ccache_report() {
    local before=($1) after
    after=($(prism_ccache_counts))
    local hits=$((after[0] - before[0])) misses=$((after[1] - before[1]))
    local total=$((hits + misses))
    if [ "$total" -eq 0 ]; then
        echo "ccache: nothing compiled"
    else
        echo "ccache: $hits of $total compilations from the cache ($((100 * hits / total))%)"
    fi
}
