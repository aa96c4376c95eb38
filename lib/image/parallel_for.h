// Work split over threads so that the result does not depend on how many run:
// every index is handled by exactly one body call, and bodies write only to
// what belongs to their own indices.
#pragma once

#include <cstddef>
#include <functional>

namespace avs {

// The number of threads to use: requested, or the machine's count for 0.
unsigned thread_count(unsigned requested);

// Calls body(first, last) for contiguous parts of [0, count), in parallel on
// up to threads threads (0: the machine's count). Rethrows the first failure.
void parallel_for(std::size_t count, unsigned threads, const std::function<void(std::size_t, std::size_t)>& body);

} // namespace avs
