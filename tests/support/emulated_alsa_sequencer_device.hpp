#pragma once
// The emulated sequencer's device node, as the preload's stand-ins for the C
// library reach it: internal to the emulation's library.

namespace tessera::test_support::sequencer_device {

inline constexpr char node[] = "/dev/snd/seq";

// Whether a sequencer lives, so that the node exists.
bool present();
// A new client for an open with these flags: its descriptor, or -1 with errno.
int open_client(int flags);
// Whether the descriptor is a client's; cheap, without the model's lock.
bool serves(int fd);
// A sequencer request on a client's descriptor: as ioctl returns.
int ioctl(int fd, unsigned long request, void* arg);
// Ends the client, then closes the descriptor with `close_fd`.
int close(int fd, int (*close_fd)(int));

}  // namespace tessera::test_support::sequencer_device
