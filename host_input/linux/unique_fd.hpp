#pragma once
// A file descriptor with one owner: closed when the owner goes away.

#include <utility>

namespace orvane::host_input::detail {

class UniqueFd {
public:
    UniqueFd() = default;
    // Takes ownership of `fd`; a negative value owns nothing.
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd() { reset(); }

    UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) {
            reset(std::exchange(other.fd_, -1));
        }
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    // Closes what is owned, then owns `fd`.
    void reset(int fd = -1);

private:
    int fd_ = -1;
};

}  // namespace orvane::host_input::detail
