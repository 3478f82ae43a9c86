// The program's own start-up (default file, load, device list, main window shown and
// painted once), then quits; prints its peak memory. bench/startup.sh times it.
#include "app/Startup.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <sys/resource.h>

int main(int argc, char **argv)
{
    const int status = tessivar::RunTessivar(argc, argv, [](QWidget &window) {
        window.repaint();
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    });
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    std::printf("maxrss_kb %ld\n", usage.ru_maxrss);
    return status;
}
