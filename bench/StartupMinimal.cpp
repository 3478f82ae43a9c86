// The yardstick for the start-up benchmark: a minimal Qt Widgets window of the same size,
// shown and painted once, then quit; prints its peak memory.
#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <sys/resource.h>

int main(int argc, char **argv)
{
    int status = 0;
    {
        QApplication app(argc, argv);
        QWidget window;
        window.setWindowTitle(QStringLiteral("Minimal"));
        window.setFixedSize(612, 192);
        window.show();
        window.repaint();
        QTimer::singleShot(0, &app, &QCoreApplication::quit);
        status = QApplication::exec();
    }
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    std::printf("maxrss_kb %ld\n", usage.ru_maxrss);
    return status;
}
