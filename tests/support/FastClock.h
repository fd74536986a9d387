#pragma once
// A clock for the register's child programs in tests: the pause between two records passes a
// thousand times fast, the wall clock is the real one.

#include "ResultCapture.h"

#include <chrono>

namespace wintest {

class FastClock : public tarvo::TClock {
public:
    std::chrono::steady_clock::time_point Monotonic() const override
    {
        const auto now = std::chrono::steady_clock::now();
        return start_ + (now - start_) * 1000;
    }

private:
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

}  // namespace wintest
