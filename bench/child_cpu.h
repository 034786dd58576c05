// Programs timed as children, by the CPU time they take, and several of them in turns: other
// load on the machine only ever slows a run, and it comes and goes between the turns, so each
// program's fastest run is its figure.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <functional>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace bench {

// Runs argv on the core this process is on, standard output to outFd (and standard error to
// errFd when it is 0 or more); the child's CPU time (user and system), or a negative one when
// it fails or ends with a status above highestStatus.
inline double runCpuSeconds(const std::vector<const char*>& argv, int outFd, int errFd = -1, int highestStatus = 0) {
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    CPU_SET(sched_getcpu(), &cpus);
    const pid_t pid = ::fork();
    if (pid == 0) {
        sched_setaffinity(0, sizeof cpus, &cpus);
        ::dup2(outFd, STDOUT_FILENO);
        if (errFd >= 0)
            ::dup2(errFd, STDERR_FILENO);
        ::execv(argv[0], const_cast<char* const*>(argv.data()));
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    if (pid < 0 || ::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) > highestStatus)
        return -1;
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

struct TurnTimes {
    double fastest = 1e9;
    double sum = 0;
};

// Runs each of runs once per iteration, one after the other, each iteration's time their
// sum; each one's fastest time and the sum of its times. A run that fails (a negative time)
// ends the turns and skips the benchmark with `failed`.
inline std::vector<TurnTimes> timeInTurns(benchmark::State& state, const std::vector<std::function<double()>>& runs,
                                          const char* failed) {
    std::vector<TurnTimes> times(runs.size());
    std::vector<double> turn(runs.size());
    for (auto _ : state) {
        for (std::size_t i = 0; i < runs.size(); ++i)
            turn[i] = runs[i]();
        if (std::any_of(turn.begin(), turn.end(), [](double t) { return t < 0; })) {
            state.SkipWithError(failed);
            break;
        }
        double all = 0;
        for (std::size_t i = 0; i < runs.size(); ++i) {
            times[i].fastest = std::min(times[i].fastest, turn[i]);
            times[i].sum += turn[i];
            all += turn[i];
        }
        state.SetIterationTime(all);
    }
    return times;
}

}  // namespace bench
