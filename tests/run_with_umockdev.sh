#!/bin/sh
# Runs a test program under umockdev's preload, which redirects /sys and /dev
# to the testbed the program builds. The preload then precedes
# AddressSanitizer's runtime in the library list, which ASan must accept.
ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0" exec umockdev-wrapper "$@"
