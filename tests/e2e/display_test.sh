#!/usr/bin/env bash
# The virtual display the window tests share must keep a client that connects just as the last
# one leaves: the tests end one program and start the next (the player, then openbox) at that
# moment. A display that resets then drops the newcomer, about one time in twenty.
#
#   display_test.sh
set -euo pipefail

support=$(cd "$(dirname "$0")/../support" && pwd)
# shellcheck source=../support/checks.sh
source "$support/checks.sh"
# shellcheck source=../support/x11_driver.sh
source "$support/x11_driver.sh"
work=$(mktemp -d)
trap 'end_x11_session "$work"' EXIT

readonly rounds=300
start_xvfb 640x480x24 "$work"
dropped=0
for _ in $(seq "$rounds"); do
    # Two short clients at once: whichever ends first may be the last one for a moment.
    xprop -root >/dev/null 2>&1 &
    other=$!
    xprop -root >/dev/null 2>&1 || dropped=$((dropped + 1))
    wait "$other" || dropped=$((dropped + 1))
done
[[ $dropped -eq 0 ]] || fail "$dropped of $((2 * rounds)) clients could not use the display"

exit_if_failed
echo "display_test: passed"
