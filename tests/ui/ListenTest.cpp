// Listening through the main window: the Listen window, auditions of each patch and on
// demand, and Randomize skipping silent patches, against the test instrument heard in the
// test's own time.

#include "World.h"
#include "support/InstrumentInput.h"
#include "ui/ListenWindow.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QHeaderView>
#include <QSpinBox>
#include <QTreeWidget>
#include <QtTest>

using namespace tessivar;
using namespace tessivar::testing;

namespace {

// A window hearing the test instrument play what the window sends.
struct ListeningWorld : World
{
    explicit ListeningWorld(std::vector<FakeMidiService::Device> devices = {{"Synth"}})
        : World(std::move(devices))
    {
        window->setAudioInput(&input);
        part<QAction>(*window, "actListen")->trigger();
        listen = window->listenWindow();
        // Short auditions keep the test short.
        part<QDoubleSpinBox>(*listen, "edLength")->setValue(0.2);
        part<QDoubleSpinBox>(*listen, "edListen")->setValue(0.5);
    }
    // Lets the instrument play and the window run until done() or 20 s passed.
    bool until(const std::function<bool()> &done)
    {
        const QDeadlineTimer deadline(20000);
        while (!done() && !deadline.hasExpired()) {
            input.AdvanceTo(std::chrono::steady_clock::now());
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        return done();
    }
    int heardRows() const { return part<QTreeWidget>(*listen, "twFigures")->topLevelItemCount(); }

    InstrumentInput input{service};
    TListenFrm *listen = nullptr;
};

} // namespace

class ListenTest : public QObject
{
    Q_OBJECT
private slots:
    // Level 10 is silent, 100 sounds; the seeds 20 to 23 draw 10 and 24 draws 100, so a
    // Randomize skips four patches and keeps the fifth, with its figures.
    void randomizeSkipsSilentPatches()
    {
        ListeningWorld w;
        QVERIFY(w.active);
        w.window->OpenMap(w.dir.write("quiet.ini", "[Level]\nType=List\nController=7\nValue0=0\n"
                                                   "Value1=5\nValue2=10\nValue3=100\n"
                                                   "[Cutoff]\nController=74\n"));
        QCOMPARE(part<QLabel>(*w.listen, "lblConnected")->text(),
                 QStringLiteral("Hearing synth:out (mono)"));
        part<QCheckBox>(*w.listen, "chkSkip")->setChecked(true);
        w.nextSeed = 20;
        QTest::mouseClick(w.ui.btnRandomize, Qt::LeftButton);
        QVERIFY(w.window->IsListening());
        QVERIFY2(w.session.history().empty(), "a draw enters the history once it sounds");
        QVERIFY(w.until([&] { return !w.window->IsListening(); }));
        QVERIFY2(w.errors.empty(), w.errors.empty() ? "" : w.errors.front().c_str());
        QCOMPARE(w.session.history().size(), std::size_t(1));
        const Patch &kept = w.session.history().Current();
        QVERIFY(kept.sound && kept.sound->integratedLufs > -60);
        QVERIFY2(w.ui.lblStatus->toolTip().startsWith(
                     QStringLiteral("4 silent patches skipped; History 1: ")),
                 qPrintable(w.ui.lblStatus->toolTip()));
        QCOMPARE(w.heardRows(), 1);
    }

    // With "Audition every patch", each patch that entered the history is heard once it went
    // out; Audition (Ctrl+L) hears the current one again.
    void everyPatchAndCtrlLAreHeard()
    {
        ListeningWorld w;
        QVERIFY(w.active);
        part<QCheckBox>(*w.listen, "chkEvery")->setChecked(true);
        QTest::mouseClick(w.ui.btnRandomize, Qt::LeftButton);
        QVERIFY(w.until([&] { return w.heardRows() == 1; }));
        QVERIFY(w.session.history().Current().sound.has_value());
        auto *audition = part<QAction>(*w.window, "actAudition");
        QCOMPARE(audition->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_L));
        audition->trigger();
        QVERIFY2(w.errors.empty(), w.errors.empty() ? "" : w.errors.front().c_str());
        QVERIFY(w.window->IsListening());
        QVERIFY(w.until([&] { return w.heardRows() == 2; }));
        QVERIFY(w.errors.empty());

        // Every column says what its figure means for a sound, and all of them fit.
        auto *figures = part<QTreeWidget>(*w.listen, "twFigures");
        QTRY_VERIFY(w.listen->isVisible());
        for (int column = 0; column < figures->columnCount(); ++column)
            QVERIFY2(!figures->headerItem()->toolTip(column).isEmpty(),
                     qPrintable(figures->headerItem()->text(column)));
        QVERIFY(figures->headerItem()->toolTip(4).contains(QStringLiteral("bright")));
        int width = 0;
        for (int column = 0; column < figures->columnCount(); ++column)
            width += figures->header()->sectionSize(column);
        QVERIFY2(
            width <= figures->viewport()->width(),
            qPrintable(QStringLiteral("%1 > %2").arg(width).arg(figures->viewport()->width())));
        QVERIFY(figures->header()->sectionSize(0) >= figures->fontMetrics().averageCharWidth() * 8);
    }

    // Another device chosen while an audition plays ends it, its note released on the
    // device it played on.
    void anotherDeviceEndsTheAudition()
    {
        ListeningWorld w({{"Synth"}, {"Other"}});
        QVERIFY(w.active);
        QTest::mouseClick(w.ui.btnRandomize, Qt::LeftButton);
        part<QAction>(*w.window, "actAudition")->trigger();
        QVERIFY(w.window->IsListening());
        w.ui.cbMIDIOutputDevice->setCurrentIndex(1);
        w.window->SelectOutputDevice();
        QVERIFY(!w.window->IsListening());
        const std::vector<std::uint32_t> words = w.service.words();
        QCOMPARE(std::count(words.begin(), words.end(), 0x003C80u + 0), 1); // Note Off 60
        QVERIFY(w.errors.empty());
    }

    void withoutAServerItSaysSo()
    {
        World w;
        QVERIFY(w.active);
        w.window->setAudioInput(nullptr);
        part<QAction>(*w.window, "actListen")->trigger();
        QCOMPARE(part<QLabel>(*w.window->listenWindow(), "lblConnected")->text(),
                 QStringLiteral("No JACK server runs: nothing can be heard"));
        QTest::mouseClick(w.ui.btnRandomize, Qt::LeftButton);
        QTest::keyClick(w.window.get(), Qt::Key_L, Qt::ControlModifier);
        QCOMPARE(w.errors, std::vector<std::string>{"Listening needs a JACK server (jackd or "
                                                    "PipeWire's JACK): none runs"});
    }
};

QTEST_MAIN(ListenTest)
#include "ListenTest.moc"
