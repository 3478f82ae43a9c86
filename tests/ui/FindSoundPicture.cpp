// Draws the README's picture of the Find a Sound window: a search of 100 auditions of the
// test instrument beside as many random patches.
// Usage: find_sound_picture PNG (on the offscreen platform)
#include "FindingWorld.h"

#include <QApplication>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QSpinBox>
#include <cstdio>

using namespace tessivar::testing;

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s PNG\n", argv[0]);
        return 2;
    }
    FindingWorld w;
    part<QLineEdit>(*w.find, "edFile")->setText(QString::fromStdString(w.writeTarget()));
    part<QDoubleSpinBox>(*w.find, "edLength")->setValue(0.5);
    part<QSpinBox>(*w.find, "edBudget")->setValue(100);
    part<QCheckBox>(*w.find, "chkCompare")->setChecked(true);
    part<QPushButton>(*w.find, "btnStart")->click();
    if (!w.until([&] { return !w.find->IsSearching(); }, 300000)) {
        std::fprintf(stderr, "%s: the search did not end within 5 minutes\n", argv[0]);
        return 1;
    }
    if (!w.errors.empty()) {
        std::fprintf(stderr, "%s: %s\n", argv[0], w.errors.front().c_str());
        return 1;
    }
    if (!w.find->grab().save(QString::fromLocal8Bit(argv[1]))) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[1]);
        return 1;
    }
    return 0;
}
