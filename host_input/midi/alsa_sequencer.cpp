/*
 * Shared ALSA sequencer helpers. They allocate port and client info records into owning handles,
 * open a named non-blocking client, and build a poll set whose last entry is the wake pipe. The
 * caller builds the set once with poll_set and then calls wait_readable on it repeatedly. Each
 * wait reports whether the sequencer has data, the pipe woke it, or a descriptor failed.
 */
#include "host_input/midi/alsa_sequencer.hpp"

#include <cerrno>
#include <new>

namespace orvane::host_input::midi_detail {

PortInfo new_port_info() {
    snd_seq_port_info_t* info = nullptr;
    if (snd_seq_port_info_malloc(&info) < 0) {
        throw std::bad_alloc();
    }
    return PortInfo(info);
}

ClientInfo new_client_info() {
    snd_seq_client_info_t* info = nullptr;
    if (snd_seq_client_info_malloc(&info) < 0) {
        throw std::bad_alloc();
    }
    return ClientInfo(info);
}

SeqHandle open_sequencer(int streams, const char* client_name) {
    snd_seq_t* seq = nullptr;
    if (snd_seq_open(&seq, "default", streams, SND_SEQ_NONBLOCK) < 0) {
        return nullptr;
    }
    SeqHandle handle(seq);
    snd_seq_set_client_name(handle.get(), client_name);
    return handle;
}

std::vector<pollfd> poll_set(snd_seq_t* seq, const detail::WakePipe& wake) {
    const int count = snd_seq_poll_descriptors_count(seq, POLLIN);
    // One extra slot for the wake pipe, and a negative count counts as zero.
    std::vector<pollfd> fds(static_cast<std::size_t>(count > 0 ? count : 0) + 1);
    const int filled = count > 0 ? snd_seq_poll_descriptors(seq, fds.data(), static_cast<unsigned>(count), POLLIN) : 0;
    // Shrinks to the descriptors actually filled plus the pipe, so the pipe stays last. For
    // example, a count of 2 with only 1 filled gives a size of 2.
    fds.resize(static_cast<std::size_t>(filled > 0 ? filled : 0) + 1);
    fds.back() = pollfd{wake.read_end(), POLLIN, 0};
    return fds;
}

PollResult wait_readable(std::vector<pollfd>& fds) {
    for (pollfd& fd : fds) {
        fd.revents = 0;
    }
    while (::poll(fds.data(), fds.size(), -1) < 0) {
        if (errno != EINTR) {
            return PollResult::failed;
        }
    }
    // The pipe is checked first, so a wake wins over data or a sequencer error reported in the
    // same pass.
    if (fds.back().revents != 0) {
        return PollResult::woken;
    }
    for (std::size_t i = 0; i + 1 < fds.size(); ++i) {
        if ((fds[i].revents & (POLLERR | POLLNVAL)) != 0) {
            return PollResult::failed;
        }
    }
    return PollResult::readable;
}

}  // namespace orvane::host_input::midi_detail
