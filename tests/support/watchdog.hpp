#pragma once
// Ends a test whose own threads have not finished in time. A thread stuck on
// a lock can be neither stopped nor joined, so once the limit has passed the
// watchdog records a failure saying what the test was waiting for and ends
// the process (ctest runs each case in a process of its own), rather than
// leaving it to hang until ctest's time-out.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <source_location>
#include <string>
#include <thread>
#include <utility>

namespace tessera::test_support {

class Watchdog {
public:
    // `awaited` names what must be over before the watchdog goes, as in
    // "the provider threads"; the failure points at the watchdog's line.
    explicit Watchdog(std::string awaited, std::chrono::seconds limit = std::chrono::seconds(60),
                      std::source_location where = std::source_location::current())
        : thread_([this, awaited = std::move(awaited), limit, where] {
              std::unique_lock lock(mutex_);
              if (!released_.wait_for(lock, limit, [this] { return done_; })) {
                  ADD_FAILURE_AT(where.file_name(), static_cast<int>(where.line()))
                      << awaited << " did not finish within " << limit.count() << " s";
                  std::fflush(stdout);
                  std::fflush(stderr);
                  std::_Exit(EXIT_FAILURE);
              }
          }) {}

    ~Watchdog() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        released_.notify_one();
        thread_.join();
    }

    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

private:
    std::mutex mutex_;
    std::condition_variable released_;
    bool done_ = false;
    // Last, so that it starts once what it uses exists.
    std::thread thread_;
};

}  // namespace tessera::test_support
