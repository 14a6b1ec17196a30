// Waiting in desktop tests: every wait is for a condition, with a deadline.
// A test never sleeps for a fixed time to let something happen.
#pragma once

#include <chrono>
#include <thread>

namespace desktop {

using namespace std::chrono_literals;

// Polls `condition` until it holds or `limit` has passed; whether it held.
template<typename Condition>
bool eventually(Condition condition, std::chrono::milliseconds limit = 10s, std::chrono::milliseconds step = 50ms)
{
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(step);
    }
    return true;
}

// For what must NOT happen: checks that `condition` keeps holding for all of
// `period`; false at the first moment it does not. Use it only where no later
// event can show that the thing had its chance.
template<typename Condition>
bool throughout(Condition condition, std::chrono::milliseconds period, std::chrono::milliseconds step = 50ms)
{
    auto end = std::chrono::steady_clock::now() + period;
    do {
        if (!condition())
            return false;
        std::this_thread::sleep_for(step);
    } while (std::chrono::steady_clock::now() < end);
    return condition();
}

}
