#pragma once
// Shared pieces of the benchmark programs: the command line, medians and the result lines.
//
// Every figure is printed as one line starting with "RESULT", so scripts/bench.sh can gather
// them: the figure, its baseline measured in the same run, their ratio and the target.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <string>
#include <vector>

#include <sys/resource.h>

namespace bench {

using Clock = std::chrono::steady_clock;

inline double secondsSince(Clock::time_point t0)
{
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// Processor time (user and system) of the whole process so far, all threads.
inline double processCpuSeconds()
{
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

inline double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct Args {
    bool smoke = false;  // one tiny run: keeps the program from rotting, measures nothing
    int repeats = 5;
    std::vector<std::string> rest;
};

// --smoke, --repeats N; everything else is left in rest for the program.
inline Args parseArgs(int argc, char** argv, int defaultRepeats)
{
    Args a;
    a.repeats = defaultRepeats;
    for (int i = 1; i < argc; ++i) {
        const char* s = argv[i];
        if (std::strcmp(s, "--smoke") == 0) {
            a.smoke = true;
        } else if (std::strcmp(s, "--repeats") == 0 && i + 1 < argc) {
            a.repeats = std::max(1, std::atoi(argv[++i]));
        } else {
            a.rest.emplace_back(s);
        }
    }
    if (a.smoke)
        a.repeats = 1;
    return a;
}

// One of a program's own options, "--name VALUE": a number kept within [least, most], or a text.
struct Option {
    const char* name;
    int* number = nullptr;
    int least = 0;
    int most = std::numeric_limits<int>::max();
    std::string* text = nullptr;
};

// Reads the options left over by parseArgs; false with the first argument that is none of them,
// or lacks its value, in *unknown.
inline bool parseOptions(const std::vector<std::string>& rest, std::initializer_list<Option> options,
                         std::string* unknown)
{
    for (std::size_t i = 0; i < rest.size(); ++i) {
        const auto o = std::find_if(options.begin(), options.end(), [&](const Option& x) { return rest[i] == x.name; });
        if (o == options.end() || i + 1 >= rest.size()) {
            *unknown = rest[i];
            return false;
        }
        const std::string& value = rest[++i];
        if (o->number)
            *o->number = std::clamp(std::atoi(value.c_str()), o->least, o->most);
        else
            *o->text = value;
    }
    return true;
}

// A figure compared with a baseline measured in the same run: lower is better, the target is
// the highest acceptable ratio.
inline void reportRatio(const char* figure, double value, const char* unit, const char* baselineName, double baseline,
                        double maxRatio, const char* extra = "")
{
    const double ratio = baseline > 0 ? value / baseline : 0;
    const bool ok = baseline > 0 && ratio <= maxRatio;
    std::printf("RESULT %-34s %10.4f %-3s | baseline %10.4f %-3s (%s) | ratio %6.3f | target <= %.2f x | %s%s\n",
                figure, value, unit, baseline, unit, baselineName, ratio, maxRatio, ok ? "ok" : "MISSED", extra);
    std::fflush(stdout);
}

// A figure with an absolute limit and no baseline; the ratio printed is value / limit.
inline void reportLimit(const char* figure, double value, const char* unit, double limit, const char* extra = "")
{
    const bool ok = value < limit;
    std::printf("RESULT %-34s %10.4f %-3s | baseline  -  (limit %.0f %s) | of limit %5.3f | target < %.0f %s | %s%s\n",
                figure, value, unit, limit, unit, value / limit, limit, unit, ok ? "ok" : "MISSED", extra);
    std::fflush(stdout);
}

}  // namespace bench
