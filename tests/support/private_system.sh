# shellcheck shell=bash
# Shell functions for tests that install packages: a system of the test's own, made from the real
# one, that dpkg may change at will while every other program on the machine goes on seeing the
# real system unchanged. Sourced by the install tests.
#
# The test's commands run in a mount namespace of their own, where /usr, /etc and /var (on Debian,
# /bin, /lib and /sbin are links into /usr) are overlays: the real folders beneath, read-only, and
# what dpkg writes (packages, its database and lock, the caches its triggers rebuild) in folders
# under the test's own folder. The rest (/tmp, /proc, /dev, /sys, /home) is the real system's, so
# an X display started outside is reachable and the test's files are shared. The overlays exist
# only as long as a process runs in that namespace: however the test ends, even killed, the real
# system was never changed and there is nothing to put back.

# Runs COMMAND... in a system of its own, the overlays' upper folders under FOLDER (which must not
# be under /usr, /etc or /var). Returns the command's status; where the machine cannot make one
# (not root, no overlayfs, no mount namespaces), fails with the reason on standard error.
in_private_system() { # FOLDER COMMAND...
    local folder=$1
    shift
    local dir
    for dir in usr etc var; do
        mkdir -p "$folder/$dir/upper" "$folder/$dir/work"
    done
    # The mounts are made in the new namespace, and leave with its last process.
    unshare --mount --propagation private -- bash -c '
        folder=$1
        shift
        for dir in usr etc var; do
            mount -t overlay "qmz-test-$dir" \
                -o "lowerdir=/$dir,upperdir=$folder/$dir/upper,workdir=$folder/$dir/work" "/$dir" ||
                { echo "cannot lay an overlay on /$dir" >&2; exit 1; }
        done
        exec "$@"' private-system "$folder" "$@"
}
