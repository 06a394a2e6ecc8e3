#!/usr/bin/env bash
# Runs the plugin's in-process tests under GStreamer's leak tracer, which lists at gst_deinit()
# every GStreamer object still alive. Passes when the tests pass and it lists none.
# Usage: leaks_test.sh PATH/TO/gst_plugin_tests [GTEST ARGUMENTS...]
set -euo pipefail
tests=${1:?usage: $0 PATH/TO/gst_plugin_tests [GTEST ARGUMENTS...]}
shift
log=$(mktemp)
trap 'rm -f "$log"' EXIT

# The tracer reports through the debug log; only its own category is switched on.
GST_TRACERS=leaks GST_DEBUG=GST_TRACER:7 GST_DEBUG_NO_COLOR=1 GST_DEBUG_FILE="$log" \
    "$tests" --gtest_brief=1 "$@" >/dev/null

# The tracer first declares its record's format (with %s placeholders), then logs one record per
# object alive: those name a real type.
alive='object-alive, type-name=(string)[^%]'
if ! grep -q "object-alive" "$log"; then
    echo "the leak tracer did not run: it declared no record"
    exit 1
fi
if grep -q "$alive" "$log"; then
    echo "GStreamer objects still alive at the end:"
    grep "$alive" "$log" | head -40
    exit 1
fi
echo "no GStreamer object outlived the tests"
