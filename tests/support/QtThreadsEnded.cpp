// Linked into each Qt Test program: at exit, waits until Qt's own threads have ended.
//
// Qt Test's watchdog and the global thread pool's threads are QThreads. Waiting on one
// returns once it has finished its work, while its system thread may still be freeing its
// thread data; the process then exits and the leak checker of the sanitizer build, run after
// this, takes the half-freed data for a leak (152 bytes allocated in QtCore). The threads are
// known by the names Qt gives them.

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace {

bool qtThreadRuns()
{
    std::error_code error;
    for (const auto &task : std::filesystem::directory_iterator("/proc/self/task", error)) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        if (name == "QtTest Watchdog" || name == "Thread (pooled)")
            return true;
    }
    return false;
}

struct AwaitQtThreads
{
    ~AwaitQtThreads()
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (qtThreadRuns()) {
            if (std::chrono::steady_clock::now() > deadline) {
                std::fputs("Qt's threads still run at exit\n", stderr);
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
} awaitQtThreads;

} // namespace
