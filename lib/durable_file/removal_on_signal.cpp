#include "durable_file/removal_on_signal.h"

#include <atomic>
#include <cstring>
#include <iterator>
#include <pthread.h>
#include <unistd.h>

namespace avs {

namespace {

constexpr int stopping_signals[] = {SIGINT, SIGTERM, SIGHUP};

// Written only outside the handler, each name whole before the count counts it.
char g_names[removal_on_signal::max_files][removal_on_signal::max_path];
volatile sig_atomic_t g_count = 0;

extern "C" void remove_and_stop(int signal_number)
{
    const sig_atomic_t count = g_count;
    for (sig_atomic_t i = 0; i < count; ++i) {
        ::unlink(g_names[i]);
    }
    // SA_RESETHAND made the action the default again: the signal ends the
    // process with its usual status once the handler returns.
    ::raise(signal_number);
}

sigset_t stopping_set()
{
    sigset_t set;
    sigemptyset(&set);
    for (const int signal_number : stopping_signals) {
        sigaddset(&set, signal_number);
    }
    return set;
}

} // namespace

removal_on_signal::removal_on_signal()
{
    g_count = 0;
    struct sigaction action {};
    action.sa_handler = remove_and_stop;
    action.sa_mask = stopping_set();
    action.sa_flags = SA_RESETHAND;
    for (std::size_t i = 0; i < std::size(stopping_signals); ++i) {
        ::sigaction(stopping_signals[i], &action, &previous_[i]);
    }
}

removal_on_signal::~removal_on_signal()
{
    for (std::size_t i = 0; i < std::size(stopping_signals); ++i) {
        ::sigaction(stopping_signals[i], &previous_[i], nullptr);
    }
    g_count = 0;
}

bool removal_on_signal::add(const std::string& path)
{
    const sig_atomic_t count = g_count;
    if (static_cast<std::size_t>(count) >= max_files || path.size() >= max_path) {
        return false;
    }
    std::memcpy(g_names[count], path.c_str(), path.size() + 1);
    std::atomic_signal_fence(std::memory_order_release); // the name is whole before it counts
    g_count = count + 1;
    return true;
}

signals_held::signals_held()
{
    const sigset_t set = stopping_set();
    ::pthread_sigmask(SIG_BLOCK, &set, &previous_);
}

signals_held::~signals_held()
{
    ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

} // namespace avs
