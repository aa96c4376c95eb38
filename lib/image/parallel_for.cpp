/*
 * Splits an index range into contiguous parts, runs one thread per part and waits for them all
 * before reporting a failure.
 */
#include "image/parallel_for.h"

#include <algorithm>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace avs {

unsigned thread_count(unsigned requested)
{
    if (requested > 0) {
        return requested;
    }
    // hardware_concurrency may return 0 when the count is unknown.
    return std::max(1u, std::thread::hardware_concurrency());
}

void parallel_for(std::size_t count, unsigned threads, const std::function<void(std::size_t, std::size_t)>& body)
{
    const std::size_t parts = std::min<std::size_t>(thread_count(threads), count);
    if (parts <= 1) {
        if (count > 0) {
            body(0, count);
        }
        return;
    }
    std::exception_ptr failure;
    std::mutex failure_lock;
    std::vector<std::thread> workers;
    workers.reserve(parts);
    for (std::size_t part = 0; part < parts; ++part) {
        // Neighbouring parts share this formula, so no index is lost or doubled: 10 indices in 4
        // parts split at 0, 2, 5, 7 and 10.
        const std::size_t first = count * part / parts;
        const std::size_t last = count * (part + 1) / parts;
        workers.emplace_back([&, first, last] {
            try {
                body(first, last);
            } catch (...) {
                // An exception leaving a thread would end the program, so the first one caught is
                // kept for the caller.
                const std::lock_guard<std::mutex> hold(failure_lock);
                if (!failure) {
                    failure = std::current_exception();
                }
            }
        });
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

} // namespace avs
