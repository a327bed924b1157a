#!/bin/sh
# Runs a test program under the emulated ALSA sequencer's preload (the
# library named first), with umockdev's after it, which redirects /sys to the
# testbed that holds the sound cards. Both then precede AddressSanitizer's
# runtime in the library list, which ASan must accept.
sequencer="$1"
shift
LD_PRELOAD="$sequencer:libumockdev-preload.so.0${LD_PRELOAD:+:$LD_PRELOAD}"
ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0"
export LD_PRELOAD ASAN_OPTIONS
exec "$@"
