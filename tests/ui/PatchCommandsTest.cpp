// The commands that keep and refine a sound, through the real window over the recording
// MIDI service.
#include "World.h"
#include "core/Error.h"
#include "core/Files.h"
#include "patch/PatchFile.h"
#include "ui/ApplicationFont.h"
#include "ui/ShowFile.h"
#include "ui/SpacingStore.h"
#include "ui/UserSettings.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QtTest>
#include <filesystem>
#include <fstream>

using namespace tessivar;
using tessivar::testing::part;
using tessivar::testing::TempDir;
using tessivar::testing::whileShown;
using tessivar::testing::World;

namespace {

// Returns the words recorded from index before onward, taken from a copy of the whole recording.
// The index must not exceed the number recorded. Most tests pass a multiple of 34, the words in
// one patch of the default map, so 68 skips exactly two patches.
std::vector<std::uint32_t> sentAfter(const World &w, std::size_t before)
{
    const std::vector<std::uint32_t> all = w.service.words();
    return {all.begin() + std::ptrdiff_t(before), all.end()};
}

} // namespace

// QtTest runs the private slots one by one. Each test builds its own World or TempDir, so no
// recorded word, lock or setting passes from one test to the next, and the counts in a test start
// at zero.
class PatchCommandsTest : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before the test slots, so the windows are built and measured in the application's
    // font. The text widths checked against the buttons depend on it.
    void initTestCase() { ApplyApplicationFont(); }

    void theNewControlsShareTheTopRowRightOfAbout()
    {
        World w;
        QCOMPARE(w.window->size(), QSize(612, 192));
        // The right half of the window's top strip: x from 306 to 611 and y from 0 to 24 in a
        // window 612 wide.
        const QRect row(306, 0, 306, 25);
        QWidget *const controls[] = {w.ui.btnMutate,  w.ui.edStrength, w.ui.btnBack,
                                     w.ui.btnForward, w.ui.btnPanic,   w.ui.btnPatch};
        // The strength is a spin box and the rest are buttons, so the list holds plain widgets and
        // the text check below picks out the buttons.
        for (QWidget *c : controls) {
            QVERIFY2(row.contains(c->geometry()), qPrintable(c->objectName()));
            QVERIFY2(!c->toolTip().isEmpty(), qPrintable(c->objectName()));
            // Each pair is compared in both directions. A control always intersects itself, so
            // that case is let through first.
            for (QWidget *other : controls)
                QVERIFY(c == other || !c->geometry().intersects(other->geometry()));
            // The cast gives null for the strength box, which has no caption to fit. The ampersand
            // marks the mnemonic and is not drawn, so it is removed before measuring, and 8 pixels
            // must be left over for the button's edges.
            if (auto *button = qobject_cast<QPushButton *>(c))
                QVERIFY2(button->fontMetrics().horizontalAdvance(
                             QString(button->text()).remove(QLatin1Char('&'))) +
                                 8 <=
                             button->width(),
                         qPrintable(button->text()));
        }
        QCOMPARE(w.ui.actSavePatch->text(), QStringLiteral("Save Patch..."));
        QCOMPARE(w.ui.actOpenPatch->text(), QStringLiteral("Open Patch..."));
        QCOMPARE(w.ui.edStrength->value(), 20);
        QCOMPARE(w.ui.edStrength->minimum(), 1);
        QCOMPARE(w.ui.edStrength->maximum(), 100);

        // The locked count stands right of the velocity, inside the window.
        QCOMPARE(w.ui.lblLocked->text(), QStringLiteral("0 locked"));
        QVERIFY(w.ui.lblLocked->x() > w.ui.udVelocity->geometry().right());
        QVERIFY(w.window->rect().contains(w.ui.lblLocked->geometry()));

        // One shortcut each (Ctrl+K keeps a patch, Ctrl+L auditions it), none of them a key
        // that types, edits or plays.
        std::vector<QKeySequence> shortcuts;
        // Collected first and judged afterwards, because the uniqueness check needs the whole
        // list.
        for (const QAction *action : w.window->actions())
            shortcuts.push_back(action->shortcut());
        // A command added to the window or taken from it changes this count, so its shortcut has
        // to be considered here too.
        QCOMPARE(shortcuts.size(), std::size_t(13));
        const QKeySequence taken[] = {QKeySequence::Copy,      QKeySequence::Paste,
                                      QKeySequence::Cut,       QKeySequence::SelectAll,
                                      QKeySequence(Qt::Key_C), QKeySequence(Qt::Key_Left)};
        for (const QKeySequence &s : shortcuts) {
            // Must come before the look at s[0], since an empty sequence has no first key. A
            // failed check leaves the test at once.
            QVERIFY(!s.isEmpty());
            // A bare key would fire while the user types or plays, so a modifier is required.
            // Escape alone is allowed without one, as the panic key.
            QVERIFY2(s[0].keyboardModifiers() != Qt::NoModifier || s[0].key() == Qt::Key_Escape,
                     qPrintable(s.toString()));
            for (const QKeySequence &t : taken)
                QVERIFY2(s != t, qPrintable(s.toString()));
            // The sequence finds itself once, so a count of 2 would mean that two commands share
            // it.
            QCOMPARE(std::count(shortcuts.begin(), shortcuts.end(), s), 1);
        }
    }

    // Follows the history by the words sent: each step must send all 34 words of the stored patch
    // again, so the offsets grow by 34 with every command.
    void backAndForwardSendWholePatchesAgain()
    {
        World w;
        QVERIFY(w.active);
        QVERIFY(!w.ui.btnBack->isEnabled());
        QVERIFY(!w.ui.btnForward->isEnabled());
        QVERIFY(!w.ui.actSavePatch->isEnabled());

        QTest::mouseClick(w.ui.btnRandomize, Qt::LeftButton);
        const std::vector<std::uint32_t> first = w.service.words();
        QCOMPARE(first.size(), std::size_t(34));
        // One patch in the history has nothing before it, so Back stays off, while there is
        // already something to save.
        QVERIFY(!w.ui.btnBack->isEnabled());
        QVERIFY(w.ui.actSavePatch->isEnabled());
        QTest::mouseClick(w.ui.btnRandomize, Qt::LeftButton);
        const std::vector<std::uint32_t> second = sentAfter(w, 34);
        QVERIFY(second != first);
        QVERIFY(w.ui.btnBack->isEnabled());

        // Now at the older of two patches: its words come again exactly, Back has run out and
        // Forward opens up.
        QTest::mouseClick(w.ui.btnBack, Qt::LeftButton);
        QCOMPARE(sentAfter(w, 68), first);
        QVERIFY(!w.ui.btnBack->isEnabled());
        QVERIFY(w.ui.btnForward->isEnabled());

        // The same step by its shortcut. Three patches of 34 words have gone out so far, hence the
        // offset 102.
        QTest::keyClick(w.window.get(), Qt::Key_Right, Qt::AltModifier);
        QCOMPARE(sentAfter(w, 102), second);
        QVERIFY(!w.ui.btnForward->isEnabled());
        QTest::keyClick(w.window.get(), Qt::Key_Left, Qt::AltModifier);
        QCOMPARE(sentAfter(w, 136), first);
        // Randomizing from the older patch sends a new one. Five patches went before it, so it
        // starts at 170.
        QTest::keyClick(w.window.get(), Qt::Key_R, Qt::ControlModifier); // Randomize
        QCOMPARE(sentAfter(w, 170).size(), std::size_t(34));
        QVERIFY(w.ui.btnRandomize->toolTip().contains(QStringLiteral("(Ctrl+R)")));
        QVERIFY(w.errors.empty());

        // Back past the opening of a chart whose volume row is Setup: the default map's
        // patch goes without controller 7, and the status line says where it came from.
        w.window->OpenMap(w.dir.write("chart.ini", "[MIDI volume]\nController=7\nRole=Setup\n"
                                                   "[Cutoff]\nController=74\n"));
        // Puts a patch of the new chart into the history, so that the next step back crosses from
        // this map to the default one.
        QTest::mouseClick(w.ui.btnRandomize, Qt::LeftButton);
        // The chart sends a different number of words than the default map, so the offset is
        // measured here instead of counted in 34s.
        const std::size_t before = w.service.words().size();
        QTest::keyClick(w.window.get(), Qt::Key_Left, Qt::AltModifier);
        const std::vector<std::uint32_t> back = sentAfter(w, before);
        // The default map's 34 words less the one for controller 7, which the open chart marks as
        // Setup.
        QCOMPARE(back.size(), std::size_t(33));
        // The lowest byte of a word is the status and the next one the controller. For 0x6407B0
        // the masks give 0xB0 and 7, which is the volume on channel 1; the mask 0xF0 drops the
        // channel, so it is caught on all 16.
        for (const std::uint32_t word : back)
            QVERIFY2((word & 0xF0) != 0xB0 || (word >> 8 & 0x7F) != 7, "volume was sent");
        QVERIFY2(w.ui.lblStatus->toolTip().contains(QStringLiteral("another map")),
                 qPrintable(w.ui.lblStatus->toolTip()));
        QVERIFY(w.errors.empty());
    }

    // Compares a mutated patch with its source word by word, then tries the command with no device
    // to send to.
    void mutateMovesWithinTheStrength()
    {
        World w;
        QVERIFY(w.active);
        QTest::mouseClick(w.ui.btnRandomize, Qt::LeftButton);
        // The recording so far is just the randomized patch, so its indexes line up with those of
        // the mutated one taken from offset 34.
        const std::vector<std::uint32_t> before = w.service.words();
        w.ui.edStrength->setValue(1);
        QTest::keyClick(w.window.get(), Qt::Key_M, Qt::ControlModifier);
        // At 1 % a parameter of 128 values moves at most one step.
        const std::vector<std::uint32_t> after = sentAfter(w, 34);
        QCOMPARE(after.size(), std::size_t(34));
        for (std::size_t i = 0; i < after.size(); ++i) {
            // The low 16 bits hold the status and the controller number. They must match, so both
            // patches name the same parameters in the same order and only the values differ.
            QCOMPARE(after[i] & 0xFFFF, before[i] & 0xFFFF);
            // Both values are made int before subtracting. As unsigned numbers, 63 less 64 would
            // wrap to 4294967295 instead of giving -1.
            QVERIFY(std::abs(int(after[i] >> 16) - int(before[i] >> 16)) <= 1);
        }
        // The mutated patch is a second entry in the history, so its source can be reached again.
        QVERIFY(w.ui.btnBack->isEnabled());
        QVERIFY(w.errors.empty());

        // An empty device list, so there is no output to open. The command must report exactly one
        // error.
        World none(std::vector<tessivar::testing::FakeMidiService::Device>{});
        QTest::mouseClick(none.ui.btnMutate, Qt::LeftButton);
        QCOMPARE(none.errors, std::vector<std::string>{
                                  "No MIDI output device is open: choose one in the list first"});
    }

    // Holds a key down with the mouse and presses Escape: the note must be released, every channel
    // silenced and the key drawn as before.
    void panicSilencesAndRestoresTheKey()
    {
        World w;
        QVERIFY(w.active);
        TKeyImage *key = w.window->imgKey(20);
        // A deep copy, so that repainting the key cannot change the picture it is compared with
        // later.
        const QImage normal = key->picture().copy();
        w.window->SpeedButton1MouseDown(key);
        QVERIFY(key->picture() != normal);
        // Counted after the press, so that what the press itself sent stays out of the comparison.
        const std::size_t before = w.service.words().size();
        QTest::keyClick(w.window.get(), Qt::Key_Escape);

        // First the release of the held note: note off on channel 1 for note 60 with velocity 64.
        // The shifts bind tighter than the bars, so each number lands in its own byte.
        std::vector<std::uint32_t> expected = {0x80 | 60 << 8 | 64 << 16};
        // Then All Sound Off (120) and All Notes Off (123) for each channel, 32 words in all.
        // Channel 0 gives 0x78B0 and 0x7BB0. The order matters, since the lists are compared
        // element by element.
        for (std::uint32_t channel = 0; channel < 16; ++channel)
            expected.insert(expected.end(), {0xB0 | channel | 120 << 8, 0xB0 | channel | 123 << 8});
        QCOMPARE(sentAfter(w, before), expected);
        QCOMPARE(key->picture(), normal);
        // The window must also forget the key, or it would still count as held after its note was
        // released.
        QVERIFY(w.window->pressedKey() == nullptr);
    }

    void locksSetInTheViewerAreKeptAndLeftOut()
    {
        World w;
        const ParameterList &list = w.parameters.parameterList();
        // The first function opens the viewer and the second works in it while it is shown. The
        // result is checked because otherwise a viewer that never appeared would let the steps
        // inside go untested.
        QVERIFY(whileShown<TShowINIFileFrm>(
            [&] { QTest::mouseClick(w.ui.Button1, Qt::LeftButton); },
            [&](TShowINIFileFrm &viewer) {
                // Two rows that are not neighbours, so a lock applied to a run of rows instead of
                // to single ones would show.
                for (std::size_t i : {0u, 5u})
                    part<QCheckBox>(*viewer.frames()[i], "chkLock")->click();
            }));
        QCOMPARE(w.ui.lblLocked->text(), QStringLiteral("2 locked"));

        QTest::mouseClick(w.ui.btnRandomize, Qt::LeftButton);
        const std::vector<std::uint32_t> sent = w.service.words();
        // The 34 words of a whole patch less the two locked parameters.
        QCOMPARE(sent.size(), std::size_t(32));
        // The first parameter is locked, so the patch has to begin with the second one. This also
        // ties the sending order to the order of the parameter list.
        QCOMPARE(sent[0] >> 8 & 0xFF, std::uint32_t(list[1].second->Target.controller));

        // Kept in the settings for this parameter file, and shown checked the next time.
        w.settings.sync();
        QSettings again(w.settings.fileName(), QSettings::IniFormat);
        SettingsLockStore store(again);
        // Locks are stored by parameter name under the path of the parameter file, not by row
        // number.
        QCOMPARE(store.Load(w.iniFile), (std::set<std::string>{list[0].first, list[5].first}));
        // One more letter in the path makes it another file, which has no locks of its own.
        QVERIFY(store.Load(w.iniFile + "x").empty());
        QVERIFY(whileShown<TShowINIFileFrm>(
            [&] { QTest::mouseClick(w.ui.Button1, Qt::LeftButton); },
            [&](TShowINIFileFrm &viewer) {
                // A failed check in here returns from this function alone. The failure is still
                // recorded, and the test goes on after the viewer.
                QVERIFY(part<QCheckBox>(*viewer.frames()[5], "chkLock")->isChecked());
                QVERIFY(!part<QCheckBox>(*viewer.frames()[6], "chkLock")->isChecked());
                // Takes off one of the two locks, which leaves the one on row 0 and so the count
                // below.
                part<QCheckBox>(*viewer.frames()[5], "chkLock")->click();
            }));
        QCOMPARE(w.ui.lblLocked->text(), QStringLiteral("1 locked"));
        QVERIFY(w.errors.empty());
    }

    // A map's sections: the viewer shows one at a time, or the names holding a text, and
    // locks what it shows; a right click on Randomize or Mutate sends one section alone.
    void sectionsAreShownLockedAndSentAlone()
    {
        World w;
        // The part before the colon is the section. Amp is written in two cases to show that they
        // join, and Loose has no colon, so it adds no entry to the list.
        w.window->OpenMap(w.dir.write("sections.ini", "[Filter: Cutoff]\nController=74\n"
                                                      "[Filter: Resonance]\nController=71\n"
                                                      "[Amp: Level]\nController=7\n"
                                                      "[amp: Pan]\nController=10\n"
                                                      "[Preset: Save]\nController=80\n"
                                                      "Role=Command\n"
                                                      "[Loose]\nController=20\n"));
        QVERIFY(whileShown<TShowINIFileFrm>(
            [&] { QTest::mouseClick(w.ui.Button1, Qt::LeftButton); },
            [&](TShowINIFileFrm &viewer) {
                auto *section = part<QComboBox>(viewer, "cbSection");
                QCOMPARE(section->count(), 4); // all, Filter, Amp (either case), Preset
                section->setCurrentIndex(1);
                // All six panels stay in the list when a section is chosen. The filter only hides
                // them, which is why the visible ones are counted by isHidden.
                QCOMPARE(viewer.frames().size(), std::size_t(6));
                QCOMPARE(std::count_if(viewer.frames().begin(), viewer.frames().end(),
                                       [](TParameterFrame *f) { return !f->isHidden(); }),
                         2);
                part<QPushButton>(viewer, "btnLockShown")->click();
                // Back to all sections first, so the text is looked for in the whole map and not
                // just in Filter.
                section->setCurrentIndex(0);
                // Capitals on purpose: the text must find "amp: Pan" whatever the case, and
                // nothing else.
                part<QLineEdit>(viewer, "edFilter")->setText(QStringLiteral("PAN"));
                QCOMPARE(std::count_if(viewer.frames().begin(), viewer.frames().end(),
                                       [](TParameterFrame *f) { return !f->isHidden(); }),
                         1);
                part<QLineEdit>(viewer, "edFilter")->clear();
                section->setCurrentIndex(3); // Preset: a command's box stays as it is
                part<QPushButton>(viewer, "btnUnlockShown")->click();
            }));
        // Cutoff and Resonance were locked by the button, and Save is locked by its role and
        // survived the unlocking: 2 + 1 = 3.
        QCOMPARE(w.ui.lblLocked->text(), QStringLiteral("3 locked")); // the command counts

        // Triggers the entry with the given text in a fresh section menu. The recording is cleared
        // first, so afterwards words() holds what this one command sent.
        const auto only = [&](bool mutate, const QString &text) {
            QMenu *menu = w.window->SectionMenu(mutate);
            const QList<QAction *> actions = menu->actions();
            const auto it = std::find_if(actions.begin(), actions.end(),
                                         [&](QAction *a) { return a->text() == text; });
            QVERIFY2(it != actions.end(), qPrintable(text));
            w.service.calls.clear();
            (*it)->trigger();
            // The caller disposes of the menu, and only after the trigger, because the action
            // belongs to it.
            delete menu;
        };
        only(false, QStringLiteral("Randomize Only Amp"));
        std::vector<std::uint32_t> controllers;
        for (std::uint32_t word : w.service.words())
            controllers.push_back(word >> 8 & 0xFF);
        // Both Amp rows in the order of the map, although one is written in lower case.
        QCOMPARE(controllers, (std::vector<std::uint32_t>{7, 10}));
        only(true, QStringLiteral("Mutate Only Filter")); // locked: nothing goes out
        QVERIFY(w.service.words().empty());
        QVERIFY(w.errors.empty());
    }

    // The viewer's table: one row a parameter with its whole name, where it goes, its role
    // and why, its values in brief and its lock; it filters as the panels do, its locks are
    // the panels' and the session's, and the choice of it holds for the next viewer.
    void theTableShowsABigMapAtAGlance()
    {
        World w;
        w.window->OpenMap(w.dir.write(
            "table.ini", "[Filter: Cutoff Frequency of the Low-Pass Filter]\nController=74\n"
                         "[Filter: Type]\nController=71\nType=List\nValue1=0\nValue2=64\n"
                         "Value3=127\n[Amp: Level]\nController=7\nRangeMin=0\nRangeMax=63\n"
                         "[Preset: Save]\nController=80\nRole=Command\n"));
        // Reads the text a cell shows. The row counts within the rows now passing the filter, not
        // within the map.
        const auto cell = [](QTableView &table, int row, int column) {
            return table.model()->index(row, column).data().toString();
        };
        QVERIFY(whileShown<TShowINIFileFrm>(
            [&] { QTest::mouseClick(w.ui.Button1, Qt::LeftButton); },
            [&](TShowINIFileFrm &viewer) {
                QVERIFY(!viewer.IsTableView()); // the panels, until the table is chosen
                QCOMPARE(viewer.frames().size(), std::size_t(4));
                part<QCheckBox>(viewer, "chkTable")->click();
                QTableView &table = *viewer.table();
                QVERIFY(table.isVisible());
                QCOMPARE(table.model()->rowCount(), 4);
                QCOMPARE(cell(table, 0, 0),
                         QStringLiteral("Filter: Cutoff Frequency of the Low-Pass Filter"));
                QCOMPARE(cell(table, 0, 1), QStringLiteral("Controller 74"));
                // This row gives no range, so the whole span of a controller value stands there.
                // The list row shows its three values, and the third its own limits.
                QCOMPARE(cell(table, 0, 3), QStringLiteral("0..127"));
                QCOMPARE(cell(table, 1, 3), QStringLiteral("0, 64, 127"));
                QCOMPARE(cell(table, 2, 3), QStringLiteral("0..63"));
                QVERIFY(cell(table, 3, 2).startsWith(QStringLiteral("Command: ")));
                QCOMPARE(cell(table, 0, 2),
                         QStringLiteral("Sound: nothing marks it as setup or a command"));
                // Column 4 is the lock. For a command the cell is disabled, so the user cannot
                // take its lock off in the table.
                QVERIFY(!(table.model()->index(3, 4).flags() & Qt::ItemIsEnabled));

                part<QLineEdit>(viewer, "edFilter")->setText(QStringLiteral("cutoff"));
                // The filter shortens the model itself, where the panels are merely hidden.
                QCOMPARE(table.model()->rowCount(), 1);
                part<QLineEdit>(viewer, "edFilter")->clear();
                part<QComboBox>(viewer, "cbSection")->setCurrentIndex(1); // Filter
                QCOMPARE(table.model()->rowCount(), 2);
                // Locks the two Filter rows, the only ones shown now.
                part<QPushButton>(viewer, "btnLockShown")->click();
                // Shows all four rows again, so that row 2 below is Amp: Level and row 0 is the
                // cutoff. With Filter still chosen there would be no row 2.
                part<QComboBox>(viewer, "cbSection")->setCurrentIndex(0);
                // Ticks and clears boxes the way the view does, through the check state. Starting
                // from both Filter rows, this adds the level and drops the cutoff.
                QVERIFY(table.model()->setData(table.model()->index(2, 4), Qt::Checked,
                                               Qt::CheckStateRole));
                QVERIFY(table.model()->setData(table.model()->index(0, 4), Qt::Unchecked,
                                               Qt::CheckStateRole));
                QVERIFY(!w.session.locks().IsLocked("Filter: Cutoff Frequency of the Low-Pass "
                                                    "Filter"));
                QVERIFY(w.session.locks().IsLocked("Filter: Type"));
                QVERIFY(w.session.locks().IsLocked("Amp: Level"));

                // The panels show the same locks when chosen again.
                part<QCheckBox>(viewer, "chkTable")->click();
                // The panels are there again, built from the session's locks: the cutoff is free
                // and the type is locked.
                QCOMPARE(viewer.frames().size(), std::size_t(4));
                QVERIFY(!part<QCheckBox>(*viewer.frames()[0], "chkLock")->isChecked());
                QVERIFY(part<QCheckBox>(*viewer.frames()[1], "chkLock")->isChecked());
                // Leaves the viewer with the table chosen, which the next viewer has to remember.
                part<QCheckBox>(viewer, "chkTable")->click();
            }));
        QCOMPARE(w.ui.lblLocked->text(), QStringLiteral("3 locked")); // the command counts
        QVERIFY(whileShown<TShowINIFileFrm>(
            [&] { QTest::mouseClick(w.ui.Button1, Qt::LeftButton); },
            [&](TShowINIFileFrm &viewer) {
                QVERIFY(viewer.IsTableView());    // as last chosen
                QVERIFY(viewer.frames().empty()); // no panel is built for the table
                QCOMPARE(viewer.table()->model()->rowCount(), 4);
            }));
        QVERIFY(w.errors.empty());
    }

    // The keys a desktop program answers: undo and redo step through the history (in an edit
    // they undo its typing), Ctrl+Shift+O opens a map, Ctrl+Q quits, Shift+F10 opens a
    // button's section menu, Alt and a letter press a button, and Tab follows the rows.
    void theUsualKeys()
    {
        World w;
        QVERIFY(w.active);
        QTest::mouseClick(w.ui.btnRandomize, Qt::LeftButton);
        const std::vector<std::uint32_t> first = w.service.words();
        QTest::keyClick(w.window.get(), Qt::Key_R, Qt::AltModifier); // &Randomize
        QTRY_COMPARE(w.service.words().size(), std::size_t(68));     // a mnemonic clicks late
        const std::vector<std::uint32_t> second = sentAfter(w, 34);
        QCOMPARE(second.size(), std::size_t(34));
        // Two patches are in the history, so undo sends the first again and redo the second, each
        // as a full 34 words.
        QTest::keyClick(w.window.get(), Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(sentAfter(w, 68), first);
        QTest::keyClick(w.window.get(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(sentAfter(w, 102), second);

        w.ui.edChannel->setFocus(Qt::OtherFocusReason);
        // Selects the old channel, so that the typed 5 replaces it instead of being added to it.
        w.ui.edChannel->selectAll();
        QTest::keyClicks(w.ui.edChannel, QStringLiteral("5"));
        QTest::keyClick(w.ui.edChannel, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(w.ui.edChannel->text(), QStringLiteral("1")); // the typing undone
        // Four patches of 34 words went out before the typing. A fifth would mean that Ctrl+Z had
        // reached the history from inside the edit.
        QCOMPARE(w.service.words().size(), std::size_t(136));  // and nothing sent

        QString title;
        // Stands in for the file dialog: notes its title and returns false, as if the user had
        // cancelled, so no map is opened.
        w.dialogs.runFileDialog = [&](QFileDialog &dialog) {
            title = dialog.windowTitle();
            return false;
        };
        QTest::keyClick(w.window.get(), Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(title, QStringLiteral("Select a file"));

        w.ui.btnMutate->setFocus(Qt::OtherFocusReason);
        // Focus may arrive only after some events have run, so this waits for it. The shortcut
        // opens the menu of the button that has the focus.
        QTRY_VERIFY(w.ui.btnMutate->hasFocus());
        QTest::keyClick(w.ui.btnMutate, Qt::Key_F10, Qt::ShiftModifier);
        QTRY_VERIFY(QApplication::activePopupWidget() != nullptr);
        QCOMPARE(QApplication::activePopupWidget()->objectName(), QStringLiteral("sectionMenu"));
        // An open popup takes the keyboard, so it has to go before the focus order is examined.
        QApplication::activePopupWidget()->close();

        std::vector<QWidget *> order;
        w.ui.btnRandomize->setFocus(Qt::OtherFocusReason);
        // Walks the focus chain from Randomize and keeps what Tab stops at. The chain is a ring,
        // so with fewer than 13 stops it would come round to Randomize again and fail the
        // comparison instead of running out.
        for (QWidget *at = w.ui.btnRandomize; order.size() < 13; at = at->nextInFocusChain())
            if ((at->focusPolicy() & Qt::TabFocus) &&
                !qobject_cast<QSpinBox *>(at->parentWidget())) // the strength's own edit
                order.push_back(at);
        QCOMPARE(order, (std::vector<QWidget *>{w.ui.btnRandomize, w.ui.btnOpenFile, w.ui.Button1,
                                                w.ui.btnAbout, w.ui.btnMutate, w.ui.edStrength,
                                                w.ui.btnBack, w.ui.btnForward, w.ui.btnPanic,
                                                w.ui.btnPatch, w.ui.cbMIDIOutputDevice,
                                                w.ui.edChannel, w.ui.edVelocity}));

        QTest::keyClick(w.window.get(), Qt::Key_Q, Qt::ControlModifier);
        // Waits for the window to go, since quitting may take a turn of the event loop.
        QTRY_VERIFY(!w.window->isVisible());
        QVERIFY(w.errors.empty());
    }

    // Randomize and Mutate with every parameter locked send nothing and say so.
    void aPassThatSendsNothingSaysWhy()
    {
        World w;
        QVERIFY(w.active);
        // Locks every parameter by name directly in the session, without going through the viewer.
        for (const auto &[name, parameter] : w.parameters.parameterList())
            w.session.locks().SetLocked(name, true);
        QTest::mouseClick(w.ui.btnRandomize, Qt::LeftButton);
        QCOMPARE(w.ui.lblStatus->toolTip(),
                 QStringLiteral("Nothing was sent: every parameter is locked (see \"Show "
                                "File...\")"));
        // Cleared so that the next message can only come from Mutate and is not the one Randomize
        // left behind.
        w.ui.lblStatus->clear();
        QTest::keyClick(w.window.get(), Qt::Key_M, Qt::ControlModifier);
        QVERIFY(w.ui.lblStatus->text().startsWith(QStringLiteral("Nothing was sent")));
        QVERIFY(w.service.words().empty());
        // A pass that sends nothing must not enter the history either, or Back would lead to an
        // empty patch and Save would have nothing to write.
        QVERIFY(w.session.history().empty());
        QVERIFY(!w.ui.actSavePatch->isEnabled());
        QVERIFY(w.errors.empty());
    }

    // A spacing set for the device in use: Randomize returns at once, keys play while the
    // patch goes out, the patch enters the history once it went out whole, and the spacing
    // is kept for the device by its name.
    void aPacedDeviceKeepsTheWindowResponsive()
    {
        World w;
        SettingsSpacingStore spacings(w.settings);
        w.window->setSpacingStore(spacings);
        // Starts at a value no spacing has, so the 0 found later proves that the question was
        // asked and that the device had no spacing yet.
        int asked = -1;
        QString askedFor;
        // Answers the question about the spacing with 10 and notes what it was asked with. The
        // device is known by its name.
        w.dialogs.askSpacing = [&](const QString &device, int current) -> std::optional<int> {
            askedFor = device;
            asked = current;
            return 10;
        };
        w.ui.actSpacing->trigger();
        QCOMPARE(askedFor, QStringLiteral("Synth"));
        QCOMPARE(asked, 0);
        QCOMPARE(spacings.Load("Synth"), 10);
        QVERIFY(w.window->output()->IsPaced());

        // Reads the recording through the service's own call and not directly as the other tests
        // do, because here a patch is still going out while the test looks.
        const auto sent = [&] {
            std::vector<std::uint32_t> words;
            w.devices->service().call([&] { words = w.service.words(); });
            return words;
        };
        QElapsedTimer clock;
        clock.start();
        QTest::mouseClick(w.ui.btnRandomize, Qt::LeftButton);
        // The click must return while the patch is still on its way, and the empty history after
        // it shows that the patch is not yet counted as sent.
        QVERIFY2(clock.elapsed() < 100, "Randomize waited for the patch to go out");
        QVERIFY(w.session.history().empty());
        w.ui.edVelocity->setFocus(Qt::OtherFocusReason);
        // Pressed and held, so just the note on is expected. The release follows further down.
        QTest::keyPress(w.ui.edVelocity, Qt::Key_C);
        const auto noteOns = [&] {
            const std::vector<std::uint32_t> words = sent();
            // The word read byte by byte from the low end: 0x90 is note on for channel 1, 0x3C is
            // note 60 and 0x7F is velocity 127.
            return std::count(words.begin(), words.end(), 0x7F3C90u);
        };
        QTRY_COMPARE_WITH_TIMEOUT(noteOns(), std::ptrdiff_t(1), 2000);
        // Fewer than 30 words at this point means that the note went in among the 34 of the patch
        // and did not queue behind them.
        QVERIFY2(sent().size() < 30, "the note waited for the patch");
        // The line under the buttons says how far the patch went, and when it went out whole.
        QTRY_VERIFY_WITH_TIMEOUT(w.ui.lblStatus->text().startsWith(QStringLiteral("Sending ")),
                                 2000);
        QVERIFY(w.ui.lblStatus->text().endsWith(QStringLiteral(" of 34...")));
        QTest::keyRelease(w.ui.edVelocity, Qt::Key_C);
        // The history grows only when the last word is out, so this waits with a generous limit.
        QTRY_COMPARE_WITH_TIMEOUT(w.session.history().size(), std::size_t(1), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(w.ui.lblStatus->text(), QStringLiteral("Sent 34 of 34"), 2000);
        // Panic stops a patch going out, and says so.
        QTest::mouseClick(w.ui.btnRandomize, Qt::LeftButton);
        QVERIFY(w.ui.lblStatus->text().startsWith(QStringLiteral("Sending ")));
        QTest::mouseClick(w.ui.btnPanic, Qt::LeftButton);
        QCOMPARE(w.ui.lblStatus->text(),
                 QStringLiteral("Panic: the rest of the patch was not sent"));
        // Nothing may remain under way after the panic.
        QVERIFY(!w.session.IsSending());
        // The stopped patch did not enter the history. Only the first one is in it, so there is
        // nothing to go back to.
        QCOMPARE(w.ui.btnBack->isEnabled(), false);
        QVERIFY(w.errors.empty());

        // The next time the device is chosen, its spacing comes back.
        QSettings again(w.settings.fileName(), QSettings::IniFormat);
        QCOMPARE(SettingsSpacingStore(again).Load("Synth"), 10);
        // A device without a stored spacing gets 0, the same value the question above started
        // from.
        QCOMPARE(SettingsSpacingStore(again).Load("Other"), 0);
    }

    // A chart whose housekeeping the user unlocked is not locked again when reopened.
    void aFileWhoseLocksWereAllTakenOffStaysKnown()
    {
        TempDir dir;
        const QString path = QString::fromStdString(dir.file("locks.conf"));
        {
            // Lives in its own block, because QSettings writes its changes out when it is
            // destroyed and the file is read anew below.
            QSettings settings(path, QSettings::IniFormat);
            SettingsLockStore store(settings);
            QVERIFY(!store.Knows("/maps/synth.csv"));
            // One lock is saved and then taken off again. The second call stores an empty set,
            // which must leave the file known and not erase the trace of it.
            store.Save("/maps/synth.csv", {"Local Control"});
            store.Save("/maps/synth.csv", {});
        }
        QSettings again(path, QSettings::IniFormat);
        SettingsLockStore store(again);
        QVERIFY(store.Knows("/maps/synth.csv"));
        QVERIFY(store.Load("/maps/synth.csv").empty());
        // A file never saved is told apart from one saved without locks, although neither has any
        // lock to load.
        QVERIFY(!store.Knows("/maps/other.csv"));
    }

    // A damaged settings file is read as far as it goes and written whole again, so a lock
    // change there is kept and says nothing. One that cannot be read, or holds only random
    // bytes, is told once, never written over, and what is locked meanwhile holds for the run.
    void settingsThatCannotBeReadAreToldOnce()
    {
        TempDir dir;
        const QString damaged = QString::fromStdString(dir.file("damaged.conf"));
        {
            // Writes a good file first. The block ends before the damage is done, so the settings
            // are on disk by then.
            UserSettings first(damaged);
            SettingsLockStore store(first.settings());
            QVERIFY(first.problem().empty());
            store.Save("/maps/a.ini", {"Cutoff"});
        }
        {
            // Appends to the file and does not replace it, so the lock saved before stands ahead
            // of the damage and can still be read.
            std::ofstream out(damaged.toStdString(), std::ios::app | std::ios::binary);
            out << "[Locks\n=\x00\x01\xff broken \"quote\n";
        }
        {
            UserSettings settings(damaged);
            SettingsLockStore store(settings.settings());
            // The damage is mentioned in the problem text, and still the lock from before it loads
            // and a new one can be saved.
            QVERIFY(settings.problem().find("damaged") != std::string::npos);
            QCOMPARE(store.Load("/maps/a.ini"), std::set<std::string>{"Cutoff"});
            store.Save("/maps/a.ini", {"Cutoff", "Drive"}); // raises on a failure
        }
        // Opened a third time to show that the change reached the file and that both locks
        // survived.
        UserSettings again(damaged);
        QCOMPARE(SettingsLockStore(again.settings()).Load("/maps/a.ini"),
                 (std::set<std::string>{"Cutoff", "Drive"}));

        std::string noise(4096, '\0');
        // A fixed start makes the same 4096 bytes on every run, so a failure can be repeated. The
        // 32-bit sum wraps by design, and the top byte is taken because the low bits of such a
        // generator repeat soonest.
        std::uint32_t state = 12345;
        for (char &c : noise) {
            state = state * 1664525u + 1013904223u;
            c = char(state >> 24);
        }
        const QString random = QString::fromStdString(dir.write("random.conf", noise));
        const QString folder = QString::fromStdString(dir.file("folder.conf"));
        // Puts a folder where the settings file should be, so it cannot be opened as a file.
        QDir().mkpath(folder);
        // The ending both messages share: what still works and that the file is not touched.
        const QString kept = QStringLiteral("; locks and output spacings set now hold until the "
                                            "program ends, and the file is left as it is");
        const struct
        {
            QString path, problem;
        } unusable[] = {
            {random, QStringLiteral("The settings in ") + random +
                         QStringLiteral(" hold nothing that can be read") + kept},
            {folder, QStringLiteral("Cannot read the settings in ") + folder +
                         QStringLiteral(" (it is a folder)") + kept},
        };
        for (const auto &u : unusable) {
            {
                // Its block ends before the files are checked below, so anything written on
                // destruction would be noticed as well.
                UserSettings settings(u.path);
                QCOMPARE(QString::fromStdString(settings.problem()), u.problem);
                SettingsLockStore store(settings.settings());
                QVERIFY(store.Load("/maps/a.ini").empty());
                store.Save("/maps/a.ini", {"Cutoff"}); // kept for the run, without an error
                // What was saved comes back within the run, though nothing of it goes to the file.
                QCOMPARE(store.Load("/maps/a.ini"), std::set<std::string>{"Cutoff"});
            }
            QVERIFY(QFileInfo(folder).isDir());
            std::string bytes;
            // The result is negated: the call returns something false when the file was read, and
            // the bytes arrive in the second argument.
            QVERIFY(!ReadRegularFile(random.toStdString(), bytes));
            QVERIFY2(bytes == noise, "the file was written over");
        }
    }

    // Saves a patch, opens it again and compares what is sent, then opens a file that breaks off
    // after its header.
    void saveAndOpenPatchFiles()
    {
        World w;
        QVERIFY(w.active);
        std::string choose;
        QFileDialog::AcceptMode mode{};
        // Stands in for both file dialogs. It picks the path in choose at the time of the call, so
        // choose is set before each command, and the mode noted shows which dialog was opened.
        w.dialogs.runFileDialog = [&](QFileDialog &dialog) {
            mode = dialog.acceptMode();
            dialog.selectFile(QString::fromStdString(choose));
            return true;
        };
        QTest::mouseClick(w.ui.btnRandomize, Qt::LeftButton);
        const std::vector<std::uint32_t> patch = w.service.words();

        // Given without a suffix, so that the dialog has to add one.
        choose = w.dir.file("sound");
        QTest::keyClick(w.window.get(), Qt::Key_S, Qt::ControlModifier);
        QCOMPARE(mode, QFileDialog::AcceptSave);
        const std::string saved = choose + ".mid"; // the default suffix
        QVERIFY(std::filesystem::exists(saved));

        choose = saved;
        w.ui.actOpenPatch->trigger();
        QCOMPARE(mode, QFileDialog::AcceptOpen);
        // The file must hold the patch without loss: opening it sends the same 34 words in the
        // same order.
        QCOMPARE(sentAfter(w, 34), patch);
        // An opened patch enters the history like a randomized one, so the patch before it can be
        // reached.
        QVERIFY(w.ui.btnBack->isEnabled());

        // The length 14 is given because the text holds zero bytes and would otherwise end at the
        // first. The bytes are a complete MIDI file header that announces one track, and then the
        // file stops.
        choose = w.dir.write("broken.mid", std::string("MThd\0\0\0\6\0\0\0\1\0\x60", 14));
        w.ui.actOpenPatch->trigger();
        // Still the two patches of 34 words each: a file that cannot be read whole sends nothing.
        QCOMPARE(w.service.words().size(), std::size_t(68));
        QCOMPARE(w.errors, std::vector<std::string>{"Cannot read patch file " + choose +
                                                    ": it ends before track 1 of 1"});
    }
};

// Supplies main with an application object and runs the slots above. The moc output is included
// after it because a class with Q_OBJECT declared in a source file needs its generated code in
// that same file.
QTEST_MAIN(PatchCommandsTest)
#include "PatchCommandsTest.moc"
