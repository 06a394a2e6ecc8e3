# shellcheck shell=bash
# Shell function for the install tests, sourced by them.

# Installs BUILD into WORK/root as the package would (prefix /usr) and refreshes the MIME
# database there as Debian's trigger does; sets root and share. Ends the test with a FAIL line
# if either step fails.
install_into_root() { # CMAKE BUILD WORK
    root=$3/root
    share=$root/usr/share
    if ! DESTDIR=$root "$1" --install "$2" --prefix /usr >"$3/install.log" 2>&1; then
        echo "FAIL: cmake --install failed: $(cat "$3/install.log")" >&2
        exit 1
    fi
    if ! update-mime-database "$share/mime" >"$3/mime.log" 2>&1; then
        echo "FAIL: update-mime-database: $(cat "$3/mime.log")" >&2
        exit 1
    fi
}
