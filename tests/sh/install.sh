#!/usr/bin/env bash
# `make install` from the build the tests run in, into a staging folder
# (DESTDIR absolute, and relative with another PREFIX): exactly the program,
# the man page, the completion and the licence text are installed; the
# installed program runs, says the version of the build, and shows its
# licence when started far from the source tree. Then `cpack -G DEB` makes
# the package from the same build, and dpkg-deb shows what it holds.
set -u
bin=$(realpath "$1") src=$(realpath "$2")
build=$(dirname "$bin")
[[ -f $build/CMakeCache.txt ]] || { echo "$build is not a CMake build folder"; exit 1; }
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[[ -n $version ]] || { echo "the build names no project version"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
gzip -dc "$src/data/demo-disk.img.gz" > "$work/demo.img" || exit 1

fail=0
# The files an install holds, below its prefix.
expected="bin/quorvel
share/bash-completion/completions/quorvel
share/doc/quorvel/copyright
share/man/man1/quorvel.1
share/quorvel/licence.txt"

# check_install ROOT: the install below ROOT (DESTDIR + PREFIX).
check_install() {
    local root=$1 got
    got=$(cd "$root" 2>/dev/null && find . -type f -o -type l | sed 's|^\./||' | LC_ALL=C sort)
    if [[ $got != "$expected" ]]; then
        echo "installed below $root:"; echo "$got"; echo "expected:"; echo "$expected"
        fail=1
        return
    fi
    [[ -x $root/bin/quorvel ]] || { echo "$root/bin/quorvel is not executable"; fail=1; }
    cmp -s "$root/share/man/man1/quorvel.1" "$src/doc/quorvel.1" || { echo "man page differs"; fail=1; }
    cmp -s "$root/share/bash-completion/completions/quorvel" "$src/completion/quorvel.bash" ||
        { echo "completion differs"; fail=1; }
    cmp -s "$root/share/quorvel/licence.txt" "$src/licence.txt" || { echo "licence differs"; fail=1; }
    local said
    said=$("$root/bin/quorvel" --version) || { echo "installed --version failed"; fail=1; }
    [[ $said == "quorvel "*" $version" ]] || { echo "installed --version says '$said', not $version"; fail=1; }
    # Help > Licence Agreement, started in an empty folder: the installed text.
    mkdir -p "$work/elsewhere"
    (cd "$work/elsewhere" && "$root/bin/quorvel" --keys <(echo 'Enter Enter Enter A-h "l"') \
        --dump "$work/licence.dump" "$work/demo.img" >/dev/null 2>&1)
    if ! grep -qF "Copyright (c) 2026 The quorvel developers" "$work/licence.dump" ||
        grep -qF "Licence File Not Found" "$work/licence.dump"; then
        echo "the installed program below $root does not show its licence:"
        cat "$work/licence.dump"
        fail=1
    fi
    rm -f "$work/licence.dump"
}

# An absolute DESTDIR with the default PREFIX.
make -s -C "$src" install BUILD="$build" DESTDIR="$work/stage" >"$work/make.log" 2>&1 ||
    { cat "$work/make.log"; exit 1; }
check_install "$work/stage/usr/local"
# A DESTDIR relative to the folder make runs in, and another PREFIX.
rel=$(realpath --relative-to="$src" "$work/rel")
make -s -C "$src" install BUILD="$build" DESTDIR="$rel" PREFIX=/opt/quorvel >"$work/make.log" 2>&1 ||
    { cat "$work/make.log"; exit 1; }
check_install "$work/rel/opt/quorvel"
((fail == 0)) || exit 1

# The Debian package, from the same build.
for tool in cpack dpkg-deb dpkg-shlibdeps; do
    command -v $tool >/dev/null || { echo "$tool not installed"; exit 77; }
done
deb="$work/deb/quorvel_${version}_$(dpkg --print-architecture).deb"
(cd "$build" && cpack -G DEB -B "$work/deb" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; exit 1; }
[[ -f $deb ]] || { echo "no $deb:"; ls "$work/deb"; cat "$work/cpack.log"; exit 1; }
contents=$(dpkg-deb -c "$deb")
for f in ./usr/bin/quorvel ./usr/share/man/man1/quorvel.1 ./usr/share/bash-completion/completions/quorvel \
    ./usr/share/quorvel/licence.txt; do
    grep -qE -- " $f\$" <<< "$contents" || { echo "the package lacks $f:"; echo "$contents"; fail=1; }
done
grep -qE -- "^-rwxr-xr-x root/root .* ./usr/bin/quorvel\$" <<< "$contents" ||
    { echo "the program is not root's and executable in the package"; fail=1; }
# Its control fields: the libraries the program links found by dpkg-shlibdeps.
field() { dpkg-deb -f "$deb" "$1"; }
[[ $(field Package) == quorvel && $(field Version) == "$version" && $(field Section) == utils ]] ||
    { echo "control fields:"; dpkg-deb -f "$deb"; fail=1; }
[[ -n $(field Maintainer) && -n $(field Description) ]] || { echo "no maintainer or description"; fail=1; }
depends=$(field Depends)
packages=$(sed 's/[,|]/\n/g' <<< "$depends" | sed 's/^ *//; s/ .*//')
for lib in libc6 libstdc++6 zlib1g libncursesw6; do
    grep -qxF "$lib" <<< "$packages" || { echo "Depends lacks $lib: $depends"; fail=1; }
done
# The libraries the program loads itself (libcrypto, the containers), which dpkg-shlibdeps
# does not see: the packages that hold them here.
for lib in libcrypto libewf libvhdi libvmdk libqcow libbfio; do
    file="$(pkg-config --variable=libdir $lib 2>/dev/null)/$lib.so"
    [[ -e $file ]] || continue
    holder=$(dpkg-query -S "$(realpath "$file")" 2>/dev/null | sed 's/[:,].*//')
    [[ -z $holder ]] || grep -qxF "$holder" <<< "$packages" ||
        { echo "Depends lacks $holder, which holds $lib: $depends"; fail=1; }
done
exit $fail
