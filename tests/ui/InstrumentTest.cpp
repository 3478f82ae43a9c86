// "Read from Instrument" and "Instrument Input..." in the window, over the recording MIDI
// service: the request goes out on the device in use, the answer that arrives on the chosen
// input becomes the current patch, and a followed panel moves what Mutate starts from.
#include "World.h"
#include "patch/ReadBack.h"
#include "ui/ApplicationFont.h"
#include "ui/InstrumentWindow.h"

#include <QCheckBox>
#include <QtTest>
#include <fstream>

using namespace tessivar;
using tessivar::testing::part;
using tessivar::testing::World;

namespace {

// A made-up instrument's map: two parameters, a dump of their values and a checksum.
constexpr const char *kMap = "[SysEx Dump]\nRequest=F0 7D 01 11 F7\nReply=F0 7D 01 12\n"
                             "ChecksumFrom=4\nChecksumAt=6\n"
                             "[Cutoff]\nSysEx=F0 7D 01 20 vv F7\nDumpAt=4\n"
                             "[Level]\nController=7\nDumpAt=5\n";

MidiInMessage arriving(std::vector<std::uint8_t> bytes)
{
    MidiInMessage m;
    if (bytes.front() == 0xF0)
        m.sysex = std::move(bytes);
    else {
        std::copy(bytes.begin(), bytes.end(), m.bytes.begin());
        m.size = std::uint8_t(bytes.size());
    }
    m.at = std::chrono::steady_clock::now();
    return m;
}

// How many of the map's dump requests (kMap's) went out.
long requestsSent(const World &w)
{
    const std::vector<std::uint8_t> request{0xF0, 0x7D, 0x01, 0x11, 0xF7};
    return std::count_if(w.service.calls.begin(), w.service.calls.end(),
                         [&](const auto &c) { return c.what == "long" && c.bytes == request; });
}

// Opens "Instrument Input...", chooses the source at index (0 is "(none)") and ticks "Follow
// the panel"; the window, or nullptr when it did not open.
TInstrumentFrm *followInput(World &w, int index)
{
    part<QAction>(*w.window, "actInstrumentInput")->trigger();
    TInstrumentFrm *frm = w.window->instrumentWindow();
    if (frm == nullptr)
        return nullptr;
    auto *source = part<QComboBox>(*frm, "cbSource");
    source->setCurrentIndex(index);
    emit source->activated(index);
    part<QCheckBox>(*frm, "chkFollow")->setChecked(true);
    return frm;
}

} // namespace

class InstrumentTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { ApplyApplicationFont(); }

    void aMapWithoutADumpRequestSaysWhatToDoInstead()
    {
        World w;
        QVERIFY(w.active);
        part<QAction>(*w.window, "actReadInstrument")->trigger();
        QCOMPARE(w.errors.size(), std::size_t(1));
        QVERIFY(w.errors[0].find("has no dump request") != std::string::npos);
        QVERIFY(w.errors[0].find("Follow the panel") != std::string::npos);
    }

    void theAnswerBecomesTheCurrentPatchAndThePanelIsFollowed()
    {
        World w;
        QVERIFY(w.active);
        const std::string path = w.dir.file("instrument.ini");
        std::ofstream(path) << kMap;
        w.window->OpenMap(path);
        w.service.sources = {{"Keyboard out"}, {"Instrument out"}};

        // No input yet: the window to choose one opens.
        part<QAction>(*w.window, "actReadInstrument")->trigger();
        QVERIFY(w.errors.empty());
        TInstrumentFrm *frm = w.window->instrumentWindow();
        QVERIFY(frm != nullptr && frm->isVisible());
        auto *source = part<QComboBox>(*frm, "cbSource");
        QCOMPARE(source->count(), 3); // "(none)" and the two
        source->setCurrentIndex(2);
        emit source->activated(2);
        QCOMPARE(w.service.openSources.size(), std::size_t(1));
        QVERIFY(w.service.openSources.count(201) == 1);

        w.service.calls.clear();
        QTest::mouseClick(part<QPushButton>(*frm, "btnRead"), Qt::LeftButton);
        QVERIFY(w.errors.empty());
        QVERIFY(requestsSent(w) != 0);
        // Cutoff 100, Level 33, checksum (128 - 133 % 128) % 128 = 123.
        w.service.arriving = {arriving({0xF0, 0x7D, 0x01, 0x12, 100, 33, 123, 0xF7})};
        auto *status = part<QLabel>(*frm, "lblStatus");
        QTRY_VERIFY_WITH_TIMEOUT(status->text().startsWith(QStringLiteral("Read 2 values")), 5000);
        QCOMPARE(w.session.history().Current().origin, PatchOrigin::Instrument);
        const ParameterList &list = w.parameters.parameterList();
        QCOMPARE(w.session.currentValues().ValueOf(0, *list[0].second), std::optional<int>(100));
        QCOMPARE(w.session.currentValues().ValueOf(0, *list[1].second), std::optional<int>(33));

        // The panel followed: a knob turned there moves what is held.
        part<QCheckBox>(*frm, "chkFollow")->setChecked(true);
        w.service.arriving = {arriving({0xF0, 0x7D, 0x01, 0x20, 7, 0xF7}), arriving({0xB0, 7, 90})};
        QTRY_VERIFY_WITH_TIMEOUT(w.session.currentValues().ValueOf(0, *list[1].second) == 90, 5000);
        QCOMPARE(w.session.currentValues().ValueOf(0, *list[0].second), std::optional<int>(7));
        QVERIFY(status->text().startsWith(QStringLiteral("Following the panel")));

        // A broken answer is told, and the patch read before stays current.
        QTest::mouseClick(part<QPushButton>(*frm, "btnRead"), Qt::LeftButton);
        w.service.arriving = {arriving({0xF0, 0x7D, 0x01, 0x12, 100, 33, 5, 0xF7})};
        QTRY_VERIFY_WITH_TIMEOUT(!w.errors.empty(), 5000);
        QVERIFY(w.errors[0].find("does not add up") != std::string::npos);
        QCOMPARE(w.session.history().Current().origin, PatchOrigin::Instrument);
        QCOMPARE(status->text(), QStringLiteral("The sound could not be read."));
    }

    // A program chosen on the followed instrument changes its whole sound: a map that can ask
    // for it reads it again, and one that cannot says what the program now holds.
    void aProgramChangedOnTheInstrumentIsReadAgainOrTold()
    {
        for (const bool canAsk : {true, false}) {
            World w;
            QVERIFY(w.active);
            const std::string path = w.dir.file("instrument.ini");
            std::ofstream(path) << (canAsk ? std::string(kMap)
                                           : "[Cutoff]\nSysEx=F0 7D 01 20 vv F7\n"
                                             "[Level]\nController=7\n");
            w.window->OpenMap(path);
            w.service.sources = {{"Instrument out"}};
            TInstrumentFrm *frm = followInput(w, 1);
            QVERIFY(frm != nullptr);
            w.service.calls.clear();

            w.service.arriving = {arriving({0xB0, 7, 90}), arriving({0xC0, 5})};
            auto *status = part<QLabel>(*frm, "lblStatus");
            QTRY_VERIFY_WITH_TIMEOUT(status->text().contains(QStringLiteral("changed its program")),
                                     5000);
            const ParameterList &list = w.parameters.parameterList();
            QCOMPARE(w.session.currentValues().ValueOf(0, *list[1].second), std::optional<int>(90));
            QCOMPARE(requestsSent(w), canAsk ? 1 : 0);
            if (!canAsk) {
                QVERIFY(status->text().contains(QStringLiteral("still holds the sound before")));
                continue;
            }
            // The dial turned on while the answer is awaited: that answer may hold a program
            // passed over, so the instrument is asked again once it came.
            w.service.arriving = {arriving({0xC0, 6})};
            QTRY_VERIFY_WITH_TIMEOUT(w.service.arriving.empty(), 5000);
            QCOMPARE(requestsSent(w), 1);
            w.service.arriving = {arriving({0xF0, 0x7D, 0x01, 0x12, 10, 20, 98, 0xF7})};
            QTRY_COMPARE_WITH_TIMEOUT(requestsSent(w), 2, 5000);
            QCOMPARE(w.session.currentValues().ValueOf(0, *list[1].second), std::optional<int>(20));
            // Level 21, Cutoff 11, checksum (128 - 32) % 128 = 96.
            w.service.arriving = {arriving({0xF0, 0x7D, 0x01, 0x12, 11, 21, 96, 0xF7})};
            QTRY_VERIFY_WITH_TIMEOUT(status->text().startsWith(QStringLiteral("Read 2 values")),
                                     5000);
            QCOMPARE(w.session.currentValues().ValueOf(0, *list[1].second), std::optional<int>(21));
            QCOMPARE(requestsSent(w), 2);
            QVERIFY(w.errors.empty());
        }
    }

    // The input chosen and whether the panel is followed come back in the next run.
    void theInputAndFollowingAreKeptForTheNextRun()
    {
        World w;
        QVERIFY(w.active);
        MemorySessionStore store;
        w.window->setSessionStore(store);
        w.service.sources = {{"Keyboard out"}, {"Instrument out"}};
        QVERIFY(followInput(w, 2) != nullptr);
        QCOMPARE(store.Value(QStringLiteral("Instrument/Input")).toString(),
                 QStringLiteral("Instrument out"));
        w.window.reset();
        QVERIFY2(w.service.openSources.empty(), "the input is let go with the window");

        TMainFrm again(w.parameters, *w.devices, w.session, &w.dialogs);
        again.setSessionStore(store);
        QCOMPARE(w.service.openSources, std::set<MidiHandle>{201});
        again.InstrumentInputClick();
        QVERIFY(part<QCheckBox>(*again.instrumentWindow(), "chkFollow")->isChecked());
        QCOMPARE(part<QComboBox>(*again.instrumentWindow(), "cbSource")->currentText(),
                 QStringLiteral("Instrument out"));
        QVERIFY(w.errors.empty());

        // A start without it (its server not up yet) says so, and forgets nothing.
        w.service.sources.clear();
        TMainFrm without(w.parameters, *w.devices, w.session, &w.dialogs);
        without.setSessionStore(store);
        QVERIFY(
            part<QLabel>(without, "lblStatus")->text().contains(QStringLiteral("Instrument out")));
        QCOMPARE(store.Value(QStringLiteral("Instrument/Input")).toString(),
                 QStringLiteral("Instrument out"));
    }
};

QTEST_MAIN(InstrumentTest)
#include "InstrumentTest.moc"
