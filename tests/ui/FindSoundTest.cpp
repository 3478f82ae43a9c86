// Finding a sound through the main window: a target file, the parameters searched, the plot
// and the figures, stop and go on, and the best kept and sent, against the test instrument
// heard faster than it plays.

#include "FindingWorld.h"
#include "ui/DistancePlot.h"
#include "ui/FindSoundWindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QSpinBox>
#include <QtTest>
#include <cmath>
#include <sndfile.h>

using namespace tessivar;
using namespace tessivar::testing;

class FindSoundTest : public QObject
{
    Q_OBJECT
private slots:
    // A search of a target file, with as many random patches to compare, the parameter left
    // unchecked never sent; at its end the best five are kept after the file's name and the
    // best enters the history; Go On adds the budget to the same search.
    void searchesKeepsAndGoesOn()
    {
        FindingWorld w;
        QVERIFY(w.active);
        QString chosen = QString::fromStdString(w.writeTarget());
        w.dialogs.runFileDialog = [&](QFileDialog &dialog) {
            dialog.selectFile(chosen);
            return true;
        };
        QTest::mouseClick(part<QPushButton>(*w.find, "btnChoose"), Qt::LeftButton);
        QCOMPARE(part<QLineEdit>(*w.find, "edFile")->text(), chosen);
        part<QDoubleSpinBox>(*w.find, "edLength")->setValue(0.5);
        auto *parameters = part<QListWidget>(*w.find, "lwParameters");
        QCOMPARE(parameters->count(), 4);
        parameters->findItems(QStringLiteral("Pan"), Qt::MatchExactly)
            .front()
            ->setCheckState(Qt::Unchecked);
        part<QSpinBox>(*w.find, "edBudget")->setValue(12);
        part<QCheckBox>(*w.find, "chkCompare")->setChecked(true);
        w.service.calls.clear();

        QTest::mouseClick(part<QPushButton>(*w.find, "btnStart"), Qt::LeftButton);
        QVERIFY(w.find->IsSearching());
        QVERIFY(w.until([&] { return !w.find->IsSearching(); }));
        QVERIFY2(w.errors.empty(), w.errors.empty() ? "" : w.errors.front().c_str());
        const SoundSearch &search = *w.find->search();
        QCOMPARE(search.searched(), 12);
        QVERIFY(search.randomCurve().size() >= 12);
        const auto *plot = w.find->findChild<TDistancePlot *>("chart");
        QCOMPARE(plot->SeriesCount(), 2);
        QCOMPARE(plot->SeriesName(0), QStringLiteral("Search"));
        QCOMPARE(plot->PointCount(0), 12);
        QVERIFY(plot->PointCount(1) >= 12);
        // The axes end on the round numbers above what they hold.
        QVERIFY(plot->XEnd() >= plot->PointCount(1) && plot->XEnd() < plot->PointCount(1) + 10);
        QCOMPARE(std::fmod(plot->XEnd(), RoundStep(plot->XEnd())), 0.0);
        QVERIFY(plot->YEnd() >= search.randomCurve().front());
        QVERIFY2(w.find->Status().startsWith(QStringLiteral("Best distance ")),
                 qPrintable(w.find->Status()));
        QVERIFY2(w.find->Status().contains(QStringLiteral("purely random patches heard")),
                 qPrintable(w.find->Status()));
        QCOMPARE(
            parameters->findItems(QStringLiteral("Pan"), Qt::MatchExactly).front()->checkState(),
            Qt::Unchecked); // still, once the kept patches were listed anew
        for (const std::uint32_t word : w.service.words())
            QVERIFY2((word & 0xF0) != 0xB0 || (word >> 8 & 0x7F) != 10, "Pan was left alone");

        std::vector<std::string> names;
        for (const KeptPatch &patch : w.kept.List())
            names.push_back(patch.name);
        std::sort(names.begin(), names.end());
        QCOMPARE(names, (std::vector<std::string>{"bright pad 1", "bright pad 2", "bright pad 3",
                                                  "bright pad 4", "bright pad 5"}));
        QCOMPARE(w.session.history().size(), std::size_t(1));
        const Patch &sent = w.session.history().Current();
        QCOMPARE(sent.origin, PatchOrigin::Search);
        QVERIFY(sent.sound.has_value());
        QCOMPARE(ValuesOf(sent, w.parameters.parameterList()),
                 HeldValues(w.session.currentValues(), 0, w.parameters.parameterList()));

        part<QSpinBox>(*w.find, "edBudget")->setValue(4);
        QTest::mouseClick(part<QPushButton>(*w.find, "btnGoOn"), Qt::LeftButton);
        QVERIFY(w.until([&] { return !w.find->IsSearching(); }));
        QCOMPARE(w.find->search()->searched(), 16);
        QCOMPARE(w.kept.List().size(), std::size_t(10));
    }

    // Another map ends the search under way and drops it: its parameters are no longer there.
    void anotherMapEndsTheSearch()
    {
        FindingWorld w;
        part<QLineEdit>(*w.find, "edFile")->setText(QString::fromStdString(w.writeTarget()));
        part<QDoubleSpinBox>(*w.find, "edLength")->setValue(0.5);
        QTest::mouseClick(part<QPushButton>(*w.find, "btnStart"), Qt::LeftButton);
        QVERIFY(w.until([&] { return w.find->search() && w.find->search()->searched() >= 2; }));
        w.window->OpenMap(w.dir.write("other.ini", "[Volume]\nController=7\n"));
        QVERIFY(!w.find->IsSearching());
        QVERIFY(w.find->search() == nullptr);
        QCOMPARE(part<QListWidget>(*w.find, "lwParameters")->count(), 1);
        QVERIFY(!part<QPushButton>(*w.find, "btnGoOn")->isEnabled());
        QVERIFY2(w.errors.empty(), w.errors.empty() ? "" : w.errors.front().c_str());
    }

    // A name in the map's single-byte text is searched as it is written: the window's list
    // hands back the map's own bytes, not their UTF-8 reading.
    void aSingleByteNameIsSearched()
    {
        FindingWorld w;
        w.window->OpenMap(w.dir.write("latin.ini", kVoice + "[R\xE9sonance]\nController=71\n"));
        part<QLineEdit>(*w.find, "edFile")->setText(QString::fromStdString(w.writeTarget()));
        part<QDoubleSpinBox>(*w.find, "edLength")->setValue(0.5);
        part<QSpinBox>(*w.find, "edBudget")->setValue(3);
        QCOMPARE(part<QListWidget>(*w.find, "lwParameters")->count(), 5);
        w.service.calls.clear();
        QTest::mouseClick(part<QPushButton>(*w.find, "btnStart"), Qt::LeftButton);
        QVERIFY(w.until([&] { return !w.find->IsSearching(); }));
        QVERIFY2(w.errors.empty(), w.errors.empty() ? "" : w.errors.front().c_str());
        int resonance = 0;
        for (const std::uint32_t word : w.service.words())
            resonance += (word & 0xF0) == 0xB0 && (word >> 8 & 0x7F) == 71;
        QVERIFY2(resonance > 0, "R\xE9sonance was left out of the search");
    }

    // The auditions fit the target: the note it plays is found in the file, its part starts
    // there and lasts as long as it sounds, and the candidates play that note for as long as
    // it was held; what was found is said, and can be changed. A part longer than an audition
    // can listen is refused in words.
    void theAuditionsFitTheTarget()
    {
        FindingWorld w;
        QVERIFY(w.active);
        w.find->SetTargetFile(w.writeTarget(48, 0.3, "low note.wav"));
        QVERIFY2(part<QSpinBox>(*w.find, "edNote")->value() == 48,
                 qPrintable(part<QLabel>(*w.find, "lblFound")->text()));
        QVERIFY2(qAbs(part<QDoubleSpinBox>(*w.find, "edHeld")->value() - 0.3) < 0.06,
                 qPrintable(part<QLabel>(*w.find, "lblFound")->text()));
        QVERIFY(part<QDoubleSpinBox>(*w.find, "edStart")->value() < 0.03);
        const QString said = part<QLabel>(*w.find, "lblFound")->text();
        QVERIFY2(said.startsWith(QStringLiteral("Found C3 (")), qPrintable(said));

        part<QSpinBox>(*w.find, "edBudget")->setValue(3);
        w.service.calls.clear();
        QTest::mouseClick(part<QPushButton>(*w.find, "btnStart"), Qt::LeftButton);
        QVERIFY(w.until([&] { return !w.find->IsSearching(); }));
        QVERIFY2(w.errors.empty(), w.errors.empty() ? "" : w.errors.front().c_str());
        std::size_t notesOn = 0;
        for (const std::uint32_t word : w.service.words())
            if ((word & 0xF0) == 0x90 && (word >> 16 & 0x7F) > 0) {
                QCOMPARE(int(word >> 8 & 0x7F), 48); // every audition plays the target's note
                ++notesOn;
            }
        QCOMPARE(notesOn, std::size_t(3));

        // Changed by hand, the note is what the next search plays.
        part<QSpinBox>(*w.find, "edNote")->setValue(50);
        w.service.calls.clear();
        QTest::mouseClick(part<QPushButton>(*w.find, "btnStart"), Qt::LeftButton);
        QVERIFY(w.until([&] { return !w.find->IsSearching(); }));
        const std::vector<std::uint32_t> words = w.service.words();
        QVERIFY(std::any_of(words.begin(), words.end(),
                            [](std::uint32_t word) { return (word & 0xFFFF) == 0x3290; }));

        // Twelve seconds of a note: longer than an audition listens.
        part<QDoubleSpinBox>(*w.find, "edStart")->setValue(0);
        part<QDoubleSpinBox>(*w.find, "edLength")->setValue(10);
        w.find->SetTargetFile(w.writeTarget(60, 12, "long.wav"));
        QVERIFY(part<QLabel>(*w.find, "lblFound")->text().contains(QStringLiteral("longer than")));
        QVERIFY(part<QDoubleSpinBox>(*w.find, "edLength")->value() <= 10);
    }

    // A target that cannot be read says why and starts nothing; so does a search without an
    // audio input.
    void badTargetsAreTold()
    {
        FindingWorld w;
        part<QLineEdit>(*w.find, "edFile")->setText(QString::fromStdString(w.dir.file("none.wav")));
        QTest::mouseClick(part<QPushButton>(*w.find, "btnStart"), Qt::LeftButton);
        QVERIFY(!w.find->IsSearching());
        QCOMPARE(w.errors.size(), std::size_t(1));
        QVERIFY2(w.errors.back().find("cannot be read as a sound file") != std::string::npos,
                 w.errors.back().c_str());

        part<QLineEdit>(*w.find, "edFile")->setText(QString::fromStdString(w.writeTarget()));
        w.window->setAudioInput(nullptr);
        QTest::mouseClick(part<QPushButton>(*w.find, "btnStart"), Qt::LeftButton);
        QVERIFY(!w.find->IsSearching());
        QCOMPARE(w.errors.size(), std::size_t(2));
        QVERIFY2(w.errors.back().find("JACK server") != std::string::npos, w.errors.back().c_str());
    }
};

QTEST_MAIN(FindSoundTest)
#include "FindSoundTest.moc"
