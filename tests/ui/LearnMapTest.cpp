/*
 * Drives the learn window end to end against a fake MIDI service: controls arrive as queued
 * messages, become table rows, and are saved as the map in use. Each test builds its own World and
 * sets its sources and dialog hooks before the window that needs them opens. The windows open by a
 * click or a menu action inside whileShown, which hands the shown window to a check callback.
 * Results that outlive the window, such as the current file, the errors and the open sources, are
 * then read from the World.
 */
#include "ui/LearnMap.h"
#include "World.h"
#include "ui/ApplicationFont.h"
#include "ui/ShowFile.h"

#include <QFileDialog>
#include <QLineEdit>
#include <QTableWidget>
#include <QtTest>

using namespace tessivar;
using namespace std::chrono_literals;
using tessivar::testing::part;
using tessivar::testing::whileShown;
using tessivar::testing::World;

namespace {

// A Control Change on channel 1 as a source hands it over.
MidiInMessage cc(int controller, int value)
{
    // The low four bits of 0xB0 are the channel counted from 0, so cc(74, 127) gives the bytes B0
    // 4A 7F.
    return {{0xB0, std::uint8_t(controller), std::uint8_t(value)}, 3, {}};
}

// Opens "Learn Map..." from the viewer and runs check on it; then check on the viewer.
template <class Check, class ViewerCheck>
bool inLearnMap(World &w, Check check, ViewerCheck afterwards)
{
    // Starts false, so the result is false when the viewer's callback is not reached.
    bool learned = false;
    // The two calls nest: the learn window is opened from within the viewer's callback, so the
    // viewer is still there when learning ends.
    const bool viewed = whileShown<TShowINIFileFrm>(
        [&] { QTest::mouseClick(w.ui.Button1, Qt::LeftButton); },
        [&](TShowINIFileFrm &viewer) {
            learned = whileShown<TLearnMapFrm>(
                [&] {
                    QTest::mouseClick(part<QPushButton>(viewer, "btnLearnMap"), Qt::LeftButton);
                },
                check);
            // Runs after the inner whileShown has returned, so afterwards sees the viewer as the
            // learn window left it.
            afterwards(viewer);
        });
    return viewed && learned;
}

// The last column holds a check box and no text worth comparing, so its state is turned into
// "locked" or an empty string. Each cell of the row must already have an item, because item()
// returns null for a cell without one.
QStringList rowText(QTableWidget &table, int row)
{
    QStringList cells;
    for (int c = 0; c < table.columnCount() - 1; ++c)
        cells << table.item(row, c)->text();
    cells << (table.item(row, table.columnCount() - 1)->checkState() == Qt::Checked
                  ? QStringLiteral("locked")
                  : QString());
    return cells;
}

} // namespace

// QCOMPARE and QVERIFY return from the function they stand in. Inside a callback they end the
// callback only, and the test function goes on to the checks after it.
class LearnMapTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this once before the first test, so the windows built later get the
    // application's font.
    void initTestCase() { ApplyApplicationFont(); }

    // Follows two controls from the first message to the saved map, then to the next Randomize.
    void knobsTurnedBecomeTheMapInUse()
    {
        World w;
        QVERIFY(w.active);
        w.service.sources = {{"Keys:out"}, {"Synth:out"}};
        const std::string saved = w.dir.file("learned.ini");
        QString title;
        // Answers in place of a user at the save dialog: notes the title, picks the name and
        // accepts by returning true.
        w.dialogs.runFileDialog = [&](QFileDialog &dialog) {
            title = dialog.windowTitle();
            dialog.selectFile(QString::fromStdString(saved));
            return true;
        };
        // Both are filled inside the callbacks and live out here so that later code can still read
        // them.
        std::size_t sentBefore = 0;
        std::size_t framesAfter = 0;
        QVERIFY(inLearnMap(
            w,
            [&](TLearnMapFrm &frm) {
                auto *source = part<QComboBox>(frm, "cbSource");
                QCOMPARE(source->count(), 2);
                // Picks the second source, "Synth:out". The check on openSources below expects
                // exactly one handle, so the first source stays closed.
                source->setCurrentIndex(1);
                QCOMPARE(part<QComboBox>(frm, "cbChannel")->currentText(), QStringLiteral("Any"));
                // With no rows learned yet there is nothing to save.
                QVERIFY(!part<QPushButton>(frm, "btnSave")->isEnabled());
                sentBefore = w.service.calls.size();
                QTest::mouseClick(part<QPushButton>(frm, "btnStart"), Qt::LeftButton);
                QVERIFY(w.errors.empty());
                QVERIFY(part<QPushButton>(frm, "btnStop")->isEnabled());
                QVERIFY(!source->isEnabled());
                QCOMPARE(w.service.openSources, std::set<MidiHandle>{201});

                // Sends 0, 4, 8 and so on up to 124, which is 32 messages. The row must therefore
                // show the range 0 to 124 and the count 32.
                for (int v = 0; v <= 127; v += 4)
                    w.service.arriving.push_back(cc(74, v));
                // Only three different values arrive here, which is what later makes this control
                // a list of values and not a range.
                for (int v : {0, 64, 127})
                    w.service.arriving.push_back(cc(80, v));
                auto *table = part<QTableWidget>(frm, "tblRows");
                // The messages are taken in while events run, so the check has to be repeated
                // until both rows are there.
                QTRY_COMPARE(table->rowCount(), 2);
                QCOMPARE(rowText(*table, 0),
                         (QStringList{"Controller 74", "Controller 74", "0", "124", "32", ""}));
                QCOMPARE(rowText(*table, 1),
                         (QStringList{"Controller 80", "Controller 80", "0", "127", "3", ""}));

                // Column 0 is the editable name and column 5 the lock. Column 1 keeps naming the
                // control after the rename.
                table->item(0, 0)->setText(QStringLiteral("Cutoff"));
                table->item(1, 5)->setCheckState(Qt::Checked);
                w.service.arriving.push_back(cc(74, 127)); // widens its row, keeps its name
                QTRY_COMPARE(table->item(0, 3)->text(), QStringLiteral("127"));
                QCOMPARE(rowText(*table, 0),
                         (QStringList{"Cutoff", "Controller 74", "0", "127", "33", ""}));
                QCOMPARE(w.service.calls.size(), sentBefore); // nothing was sent

                // A successful save closes the window and releases the source, with no separate
                // Stop.
                QTest::mouseClick(part<QPushButton>(frm, "btnSave"), Qt::LeftButton);
                QVERIFY(w.errors.empty());
                QVERIFY(!frm.isVisible());
                QVERIFY(w.service.openSources.empty());
            },
            [&](TShowINIFileFrm &viewer) { framesAfter = viewer.frames().size(); }));
        QCOMPARE(title, QStringLiteral("Save Learned Map"));
        QCOMPARE(w.parameters.CurrentIniFileName(), saved);
        QCOMPARE(w.ui.stFileName->text(), QString::fromStdString(saved));
        QCOMPARE(framesAfter, std::size_t(2)); // the viewer shows the learned map
        const ParameterList &list = w.parameters.parameterList();
        QCOMPARE(list.size(), std::size_t(2));
        QCOMPARE(list[0].first, std::string("Cutoff"));
        // The values 0, 64 and 127 come back as a list, although the table showed them as a range
        // from 0 to 127.
        QCOMPARE(PossibleValuesText(*list[1].second), std::string("0, 64, 127"));
        QCOMPARE(w.ui.lblLocked->text(), QStringLiteral("1 locked"));

        // Randomize now reaches the learned controller, and the locked switch keeps still.
        w.service.calls.clear();
        QTest::mouseClick(w.ui.btnRandomize, Qt::LeftButton);
        const std::vector<std::uint32_t> sent = w.service.words();
        QCOMPARE(sent.size(), std::size_t(1));
        // A word holds the status in its lowest byte and the controller above it, so 0x4AB0 is
        // controller 74 (0x4A) on channel 1. The mask drops the value, which is random.
        QCOMPARE(sent[0] & 0xFFFF, std::uint32_t(0x4AB0));
    }

    // Takes one learned row through a lost source, two refused saves and a refused deletion, and
    // expects it to survive each of them.
    void aFailedSaveOrSourceKeepsWhatWasLearned()
    {
        World w;
        QVERIFY(w.active);
        w.service.sources = {{"Synth:out"}};
        const std::string before = w.parameters.CurrentIniFileName();
        w.dialogs.runFileDialog = [&](QFileDialog &dialog) {
            // The folder "missing" is not created by the test, so the file cannot be written
            // there.
            dialog.selectFile(QString::fromStdString(w.dir.file("missing/learned.ini")));
            return true;
        };
        QVERIFY(inLearnMap(
            w,
            [&](TLearnMapFrm &frm) {
                QTest::mouseClick(part<QPushButton>(frm, "btnStart"), Qt::LeftButton);
                // The messages and the failing read result are set together, before events run
                // again. The row from controller 74 must appear even though the source is lost.
                w.service.arriving = {cc(74, 1), cc(74, 2)};
                w.service.readResult = 0x1000;
                w.service.texts[0x1000] = "The JACK MIDI output is no longer there: Synth:out";
                QTRY_COMPARE(w.errors.size(), std::size_t(1));
                QCOMPARE(w.errors[0], std::string("(MIDI Input:) The JACK MIDI output is no "
                                                  "longer there: Synth:out"));
                QVERIFY(part<QPushButton>(frm, "btnStart")->isEnabled());
                auto *table = part<QTableWidget>(frm, "tblRows");
                QCOMPARE(table->rowCount(), 1);

                // The second error comes from the failed write. The window must stay open, or the
                // row could not be saved elsewhere.
                QTest::mouseClick(part<QPushButton>(frm, "btnSave"), Qt::LeftButton);
                QCOMPARE(w.errors.size(), std::size_t(2));
                QVERIFY(frm.isVisible());
                QCOMPARE(table->rowCount(), 1);

                // Brackets mark a section's name in a parameter file, so a name holding them is
                // refused. The error also names the control, since the name alone may not identify
                // the row.
                table->item(0, 0)->setText(QStringLiteral("[Cutoff]"));
                QTest::mouseClick(part<QPushButton>(frm, "btnSave"), Qt::LeftButton);
                QCOMPARE(w.errors.size(), std::size_t(3));
                QCOMPARE(w.errors[2], std::string("The name \"[Cutoff]\" of Controller 74 cannot "
                                                  "hold a bracket or a line break."));

                // Deleting asks first: a deleted control is not learned again.
                QString question;
                w.dialogs.confirm = [&](QWidget *, const QString &asked) {
                    question = asked;
                    return false;
                };
                table->selectRow(0);
                QTest::mouseClick(part<QPushButton>(frm, "btnDelete"), Qt::LeftButton);
                QCOMPARE(question, QStringLiteral("Delete the learned row \"[Cutoff]\"? Its "
                                                  "control is not learned again."));
                QCOMPARE(table->rowCount(), 1);
                // The row is still selected after the refusal, so the second click needs no new
                // selection.
                w.dialogs.confirm = [](QWidget *, const QString &) { return true; };
                QTest::mouseClick(part<QPushButton>(frm, "btnDelete"), Qt::LeftButton);
                QCOMPARE(table->rowCount(), 0);
            },
            [](TShowINIFileFrm &) {}));
        QCOMPARE(w.parameters.CurrentIniFileName(), before);
    }

    // From the main window's Patch menu as from the viewer; in the table, F2 renames a row
    // from any of its cells and Delete deletes the selected rows.
    void theKeyboardRenamesAndDeletesRows()
    {
        World w;
        QVERIFY(w.active);
        w.service.sources = {{"Synth:out"}};
        w.dialogs.confirm = [](QWidget *, const QString &) { return true; };
        QVERIFY(whileShown<TLearnMapFrm>(
            [&] { w.ui.actLearnMap->trigger(); },
            [&](TLearnMapFrm &frm) {
                QTest::mouseClick(part<QPushButton>(frm, "btnStart"), Qt::LeftButton);
                w.service.arriving = {cc(74, 1), cc(75, 2), cc(76, 3)};
                auto *table = part<QTableWidget>(frm, "tblRows");
                QTRY_COMPARE(table->rowCount(), 3);
                table->setFocus();
                // Starts in column 3, so F2 has to move to the name in column 0 before it edits.
                table->setCurrentCell(1, 3);
                QTest::keyClick(table, Qt::Key_F2);
                QTRY_VERIFY(qobject_cast<QLineEdit *>(QApplication::focusWidget()));
                QCOMPARE(table->currentColumn(), 0);
                // Escape is sent to the editor and not to the window: it ends the edit and leaves
                // the learn window open for the next step.
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
                table->selectRow(0);
                QTest::keyClick(table, Qt::Key_Delete);
                QCOMPARE(table->rowCount(), 2);
                // With the row of controller 74 gone, that of controller 75 moves up to row 0.
                QCOMPARE(table->item(0, 1)->text(), QStringLiteral("Controller 75"));
            }));
        QVERIFY(w.errors.empty());
    }

    // Closing the window, with Esc as with Close, keeps the rows, their names and their
    // locks for the next time it opens; a map saved from them starts the next one empty.
    void whatWasLearnedStaysWhenTheWindowCloses()
    {
        World w;
        QVERIFY(w.active);
        w.service.sources = {{"Synth:out"}};
        QVERIFY(whileShown<TLearnMapFrm>([&] { w.ui.actLearnMap->trigger(); },
                                         [&](TLearnMapFrm &frm) {
                                             QTest::mouseClick(part<QPushButton>(frm, "btnStart"),
                                                               Qt::LeftButton);
                                             w.service.arriving = {cc(74, 1), cc(75, 2)};
                                             auto *table = part<QTableWidget>(frm, "tblRows");
                                             QTRY_COMPARE(table->rowCount(), 2);
                                             table->item(0, 0)->setText(QStringLiteral("Cutoff"));
                                             table->item(1, 5)->setCheckState(Qt::Checked);
                                             // No editor is open here, so Escape reaches the
                                             // window itself and closes it.
                                             QTest::keyClick(&frm, Qt::Key_Escape);
                                             QVERIFY(!frm.isVisible());
                                         }));
        QVERIFY(w.service.openSources.empty()); // learning stopped with the window
        const std::string saved = w.dir.file("kept.ini");
        w.dialogs.runFileDialog = [&](QFileDialog &dialog) {
            dialog.selectFile(QString::fromStdString(saved));
            return true;
        };
        QVERIFY(whileShown<TLearnMapFrm>(
            [&] { w.ui.actLearnMap->trigger(); },
            [&](TLearnMapFrm &frm) {
                // No message is queued for this second opening, so the two rows can only be those
                // kept from the first.
                auto *table = part<QTableWidget>(frm, "tblRows");
                QCOMPARE(table->rowCount(), 2);
                QCOMPARE(rowText(*table, 0).first(), QStringLiteral("Cutoff"));
                QCOMPARE(rowText(*table, 1).last(), QStringLiteral("locked"));
                QVERIFY(part<QPushButton>(frm, "btnStart")->isEnabled());
                QTest::mouseClick(part<QPushButton>(frm, "btnSave"), Qt::LeftButton);
                QVERIFY(!frm.isVisible());
            }));
        QCOMPARE(w.parameters.CurrentIniFileName(), saved);
        // The third opening comes after a successful save, which must have emptied the table.
        QVERIFY(whileShown<TLearnMapFrm>([&] { w.ui.actLearnMap->trigger(); },
                                         [&](TLearnMapFrm &frm) {
                                             QCOMPARE(
                                                 part<QTableWidget>(frm, "tblRows")->rowCount(), 0);
                                             frm.reject();
                                         }));
        QVERIFY(w.errors.empty());
    }
};

// Supplies main() with a QApplication. The .moc file is included after it because the class with
// Q_OBJECT is defined in this source file.
QTEST_MAIN(LearnMapTest)
#include "LearnMapTest.moc"
