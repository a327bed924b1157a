# The one place that pins SDL3: its upstream version, the trixie source
# package it is built from, and the prefix it is installed into.
SDL3_VERSION=3.2.10
SDL3_DEBIAN_VERSION=3.2.10+ds-1
SDL3_PREFIX=/opt/tessera-sdl3
