#!/usr/bin/env bash
# The package configuration CPack writes for the build tree must read back as it was set: without
# a word from CMake (cpack reports a syntax error on every run otherwise), with the source
# package's ignore patterns still the regular expressions they were, and each package's Depends its
# own.
# Usage: cpack_config_test.sh CMAKE BUILD_DIR
set -uo pipefail

if [[ $# -ne 2 || ! -f $2/CPackConfig.cmake ]]; then
    echo "usage: $0 CMAKE BUILD_DIR (a configured tree)" >&2
    exit 2
fi
cmake=$1 build=$2

work=$(mktemp -d "${TMPDIR:-/tmp}/cpack_config_test.XXXXXX") || exit 1
trap 'rm -rf -- "$work"' EXIT
source "$(cd "$(dirname "$0")/../support" && pwd)/checks.sh"

for config in CPackConfig.cmake CPackSourceConfig.cmake; do
    # Reads the file as cpack does and shows what one pattern then matches.
    cat >"$work/read.cmake" <<CMAKE
include("$build/$config")
foreach(path /src/.git/HEAD /src/agit/x /src/build-asan/x /src/tools/x)
    set(ignored no)
    foreach(pattern IN LISTS CPACK_SOURCE_IGNORE_FILES)
        if(path MATCHES "\${pattern}")
            set(ignored yes)
        endif()
    endforeach()
    message(STATUS "\${path} \${ignored}")
endforeach()
CMAKE
    "$cmake" -P "$work/read.cmake" >"$work/out" 2>"$work/err" || fail "$config cannot be read"
    [[ -s $work/err ]] && fail "$config reads back with a complaint: $(cat "$work/err")"
    expected="-- /src/.git/HEAD yes
-- /src/agit/x no
-- /src/build-asan/x yes
-- /src/tools/x no"
    [[ $(cat "$work/out") == "$expected" ]] ||
        fail "$config's ignore patterns match otherwise than written: $(cat "$work/out")"
done

# The main package's description names everything it brings (the player's files are the
# unnamed component; the plugins' packages describe themselves).
cat >"$work/describe.cmake" <<CMAKE
include("$build/CPackConfig.cmake")
message(STATUS "\${CPACK_DEBIAN_UNSPECIFIED_DESCRIPTION}")
CMAKE
"$cmake" -P "$work/describe.cmake" >"$work/out" 2>&1 || fail "CPackConfig.cmake cannot be read"
for part in "Quimzel player" qmzconv qmzmake thumbnail "web page"; do
    grep -q -i -F -e "$part" "$work/out" || fail "the package description does not name $part"
done

# Each package has Depends of its own: CPack gives a package-wide list to every package that sets
# none, and the player's Qt would then come with the plugins. Every package but the file type's
# depends on that one.
cat >"$work/depends.cmake" <<CMAKE
include("$build/CPackConfig.cmake")
message(STATUS "all=\${CPACK_DEBIAN_PACKAGE_DEPENDS}")
foreach(component IN LISTS CPACK_COMPONENTS_ALL)
    string(TOUPPER "\${component}" upper)
    message(STATUS "\${CPACK_DEBIAN_\${upper}_PACKAGE_NAME}=\${CPACK_DEBIAN_\${upper}_PACKAGE_DEPENDS}")
endforeach()
CMAKE
"$cmake" -P "$work/depends.cmake" >"$work/out" 2>&1 || fail "CPackConfig.cmake cannot be read"
grep -q -x -e '-- all=' "$work/out" || fail "a package-wide Depends is set: $(grep 'all=' "$work/out")"
grep -q -x -e '-- qmzplayer-common=' "$work/out" ||
    fail "the file type's package depends on something: $(cat "$work/out")"
while IFS='=' read -r package depends; do
    package=${package#-- }
    case $package in all | qmzplayer-common) continue ;; esac
    [[ $depends == *"qmzplayer-common ("* ]] || fail "$package does not depend on qmzplayer-common: '$depends'"
    if [[ $package != qmzplayer && $depends == *qt* ]]; then
        fail "$package depends on Qt: '$depends'"
    fi
done <"$work/out"
grep -q -e '-- qmzplayer=' "$work/out" || fail "no qmzplayer package is configured: $(cat "$work/out")"

exit_if_failed
echo "the package configuration reads back as written"
