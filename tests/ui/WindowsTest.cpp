/*
 * Drives the parameter viewer and the about window as real widgets, then reads back the labels,
 * memo text, geometry and child lists a user would see. Some tests build the viewer directly and
 * feed it a parameter list, either from World or from small INI texts written inline. Others click
 * a button on the main window and inspect the dialog while it is up. Child widgets are looked up
 * by object name through part, so those names are part of what the tests depend on.
 */
#include "World.h"
#include "ui/About.h"
#include "ui/ApplicationFont.h"
#include "ui/ShowFile.h"

#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QtTest>

using namespace tessivar;
using tessivar::testing::part;
using tessivar::testing::TempDir;
using tessivar::testing::whileShown;
using tessivar::testing::World;

// Qt Test runs the private slots as tests in declaration order, apart from special names such as
// initTestCase. Each test builds its own windows and parameter sets, so none relies on what an
// earlier one left behind.
class WindowsTest : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before the first test, because the geometry and cut-text checks below depend on
    // how wide text is in the font in use.
    void initTestCase() { ApplyApplicationFont(); }

    void theViewerShowsTheParameters()
    {
        World w;
        TShowINIFileFrm frm;
        QCOMPARE(frm.windowTitle(), QStringLiteral("Tessivar Initialization File"));
        frm.ShowParameters(w.parameters.parameterList());
        QCOMPARE(frm.frames().size(), std::size_t(34));
        // This reference is used until the end of the test, so ShowParameters must not be called
        // again in between: a new call replaces the frames.
        const TParameterFrame &first = *frm.frames().front();
        QCOMPARE(part<QLabel>(first, "lblParamName")->text(),
                 QStringLiteral("Parameter Name: Oscillator 1 Wave"));
        QCOMPARE(part<QLabel>(first, "lblParamType")->text(),
                 QStringLiteral("Parameter Type: List"));
        QCOMPARE(part<QLabel>(first, "lblPossiblevalues")->text(),
                 QStringLiteral("Possible Values:"));
        QCOMPARE(part<QPlainTextEdit>(first, "Memo")->toPlainText(),
                 QStringLiteral("0, 18, 36, 54, 72, 90, 108, 126"));
        QCOMPARE(part<QLabel>(*frm.frames()[1], "lblParamType")->text(),
                 QStringLiteral("Parameter Type: Range"));
        // The label text carries a "Parameter Name: " prefix, hence endsWith. The parameter
        // matched here is expected to show an empty memo.
        for (const TParameterFrame *frame : frm.frames())
            if (part<QLabel>(*frame, "lblParamName")
                    ->text()
                    .endsWith(QStringLiteral("LFO 1 Select")))
                QCOMPARE(part<QPlainTextEdit>(*frame, "Memo")->toPlainText(), QString());

        frm.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frm));
        for (std::size_t i = 1; i < frm.frames().size(); ++i) // stacked in list order
            QVERIFY(frm.frames()[i]->y() > frm.frames()[i - 1]->y());
        QCOMPARE(frm.frames()[0]->y(), 0);
        QVERIFY(part<QPlainTextEdit>(first, "Memo")->isReadOnly());
    }

    void aNarrowRangeAndAnEmptyList()
    {
        TempDir dir;
        ParameterSet set;
        // Both ends of the range are inclusive: 120 to 127 gives eight values, which the memo
        // lists one by one.
        set.LoadParameterFile(dir.write("p.ini", "[High]\nRangeMin=120\nRangeMax=127\n"));
        TShowINIFileFrm frm;
        frm.ShowParameters(set.parameterList());
        QCOMPARE(part<QPlainTextEdit>(*frm.frames().front(), "Memo")->toPlainText(),
                 QStringLiteral("120, 121, 122, 123, 124, 125, 126, 127"));
        // The name holds both a tag and an entity. QLabel::text() returns the stored string
        // however it is drawn, so the text format is checked separately from the text.
        set.LoadParameterFile(dir.write("q.ini", "[<b>Cutoff</b> &lt;]\nRangeMin=1\nRangeMax=2\n"));
        frm.ShowParameters(set.parameterList());
        auto *name = part<QLabel>(*frm.frames().front(), "lblParamName");
        QCOMPARE(name->textFormat(), Qt::PlainText); // file text is never markup
        QCOMPARE(name->text(), QStringLiteral("Parameter Name: <b>Cutoff</b> &lt;"));
        frm.ShowParameters(ParameterList{});
        QVERIFY(frm.frames().empty());
        // Looks in the widget tree as well as the frames list. No event loop runs after the last
        // call, so frames merely queued for deletion would still be found here.
        QCOMPARE(
            part<QScrollArea>(frm, "ScrollBox")->widget()->findChildren<TParameterFrame *>().size(),
            0);
    }

    void eachPanelShowsWhereItsParameterGoes()
    {
        ParameterSet set;
        // Three ways of addressing a parameter: one controller, a controller pair, and an NRPN
        // list whose values are deliberately out of order.
        set.LoadParameters(IniReader::FromText(
            "p.ini", "[Cutoff]\nController=74\nRangeMin=1\nRangeMax=3\n"
                     "[Pitch]\nController=16\nControllerLSB=48\n"
                     "[Detune]\nType=List\nNRPN=1234\nValue0=9000\nValue1=5\n"));
        TShowINIFileFrm frm;
        frm.ShowParameters(set.parameterList());
        const QString kinds[] = {QStringLiteral("Controller 74"),
                                 QStringLiteral("Controller 16/48 (14-bit)"),
                                 QStringLiteral("NRPN 1234")};
        // A short range is written out, while the pair, given no range, covers 128 * 128 = 16384
        // values and is summarised. The list comes out sorted, so 9000 then 5 in the text reads
        // "5, 9000".
        const QString values[] = {QStringLiteral("1, 2, 3"),
                                  QStringLiteral("0 to 16383 (16384 values)"),
                                  QStringLiteral("5, 9000")};
        // A failed QCOMPARE returns from the test, so the loop below never indexes past the end.
        QCOMPARE(frm.frames().size(), std::size_t(3));
        for (std::size_t i = 0; i < 3; ++i) {
            auto *kind = part<QLabel>(*frm.frames()[i], "lblParamKind");
            QCOMPARE(kind->text(), kinds[i]);
            // The position is the same for all three panels, whatever the length of the text.
            QCOMPARE(kind->pos(), QPoint(246, 28));
            QCOMPARE(part<QPlainTextEdit>(*frm.frames()[i], "Memo")->toPlainText(), values[i]);
        }
    }

    // Each panel says its parameter's role after where it goes, names the earlier parameter
    // on the same controller, cuts a long name short with the whole in its tool tip, and
    // keeps a command's box checked and out of reach.
    void eachPanelShowsItsRoleAndNoTextOverlaps()
    {
        const std::string longName = "Effects: Modulation delay feedback high frequency damping "
                                     "amount";
        ParameterSet set;
        set.LoadParameters(
            IniReader::FromText("p.ini", "[" + longName +
                                             "]\nController=74\nRole=Setup\n[Save]\nController=80\n"
                                             "Role=Command\n[Cutoff]\nController=74\n"));
        TShowINIFileFrm frm;
        frm.ShowParameters(set.parameterList(), [](const std::string &) { return false; });
        frm.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frm));
        // Cutoff has no Role line and reuses controller 74, so it is shown as Sound and names the
        // first parameter. The first panel does not mention the later one.
        const QString roles[] = {QStringLiteral("Setup: the map says so"),
                                 QStringLiteral("Command: the map says so"),
                                 QStringLiteral("Sound, shares it with \"") +
                                     QString::fromStdString(longName) + QStringLiteral("\"")};
        for (std::size_t i = 0; i < 3; ++i) {
            const TParameterFrame &frame = *frm.frames()[i];
            auto *name = part<QLabel>(frame, "lblParamName");
            auto *type = part<QLabel>(frame, "lblParamType");
            auto *kind = part<QLabel>(frame, "lblParamKind");
            auto *role = part<QLabel>(frame, "lblParamRole");
            // right() is x + width - 1, so the strict comparison lets labels touch but not
            // overlap: x 10 and width 5 give right 14, and a neighbour at 15 passes.
            QVERIFY(name->geometry().right() < type->x());
            QVERIFY(kind->geometry().right() < role->x());
            QVERIFY(role->geometry().right() < frame.width());
            QCOMPARE(role->y(), kind->y());
            // A role too long for its label has its full text in the tool tip, so the tool tip is
            // compared whenever there is one.
            const QString shown = role->toolTip().isEmpty() ? role->text() : role->toolTip();
            QCOMPARE(shown, roles[i]);
        }
        auto *name = part<QLabel>(*frm.frames()[0], "lblParamName");
        // U+2026 is the single ellipsis character, not three dots.
        QVERIFY(name->text().endsWith(QChar(0x2026)));
        QCOMPARE(name->toolTip(),
                 QStringLiteral("Parameter Name: ") + QString::fromStdString(longName));
        // A name that fits gets no tool tip, so a tool tip signals cut text.
        QVERIFY(part<QLabel>(*frm.frames()[2], "lblParamName")->toolTip().isEmpty());

        auto *lock = part<QCheckBox>(*frm.frames()[1], "chkLock");
        QVERIFY(lock->isChecked());
        QVERIFY(!lock->isEnabled());
        QVERIFY(part<QCheckBox>(*frm.frames()[0], "chkLock")->isEnabled());
    }

    void okStaysCentred()
    {
        TShowINIFileFrm frm;
        frm.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frm));
        for (int width : {500, 900}) {
            frm.resize(width, 400);
            // Lets pending resize and layout events arrive before the button's position is read.
            QCoreApplication::processEvents();
            // Each half is rounded down on its own: a panel 500 wide gives 250 - 37 = 213, whereas
            // (500 - 75) / 2 would give 212.
            QCOMPARE(part<QPushButton>(frm, "btnOK")->x(),
                     part<QWidget>(frm, "Panel1")->width() / 2 - 75 / 2);
            QCOMPARE(part<QPushButton>(frm, "btnOK")->size(), QSize(75, 25));
            QCOMPARE(part<QPushButton>(frm, "btnOK")->text(), QStringLiteral("OK"));
        }
        QCOMPARE(part<QWidget>(frm, "Panel1")->height(), 41);
    }

    void showFileOpensTheViewerAndLetsItGo()
    {
        World w;
        std::size_t frames = 0;
        // The first function opens the viewer and the second inspects it while it is up. The count
        // is copied out because the viewer is gone afterwards, and a QCOMPARE inside the lambda
        // would return only from the lambda.
        QVERIFY(whileShown<TShowINIFileFrm>(
            [&] { QTest::mouseClick(w.ui.Button1, Qt::LeftButton); },
            [&](TShowINIFileFrm &frm) { frames = frm.frames().size(); }));
        QCOMPARE(frames, std::size_t(34));
        // A viewer that was closed but still owned by the main window would be found here, and one
        // more would pile up with each click.
        QVERIFY(w.window->findChildren<TShowINIFileFrm *>().isEmpty());
    }

    void aboutShowsTheTitleAndText()
    {
        World w;
        // Filled in while the dialog is up and compared once it has closed.
        QString caption, title, text;
        QSize size;
        bool defaultButton = false;
        QVERIFY(whileShown<TAboutFrm>([&] { QTest::mouseClick(w.ui.btnAbout, Qt::LeftButton); },
                                      [&](TAboutFrm &frm) {
                                          caption = frm.windowTitle();
                                          title = part<QLabel>(frm, "Panel3")->text();
                                          text = part<QPlainTextEdit>(frm, "Memo1")->toPlainText();
                                          size = frm.size();
                                          defaultButton =
                                              part<QPushButton>(frm, "BitBtn1")->isDefault();
                                      }));
        QCOMPARE(caption, QStringLiteral("About"));
        QCOMPARE(title, QStringLiteral("Tessivar"));
        QVERIFY(text.startsWith(QStringLiteral("Tessivar ")));
        QVERIFY(text.contains(QStringLiteral("RtMidi")));
        QCOMPARE(size, QSize(377, 316));
        QVERIFY(defaultButton);
        QVERIFY(w.window->findChildren<TAboutFrm *>().isEmpty());
    }
};

// Supplies main() with the application object that widgets need. The .moc include after it is
// required because the Q_OBJECT class is defined in a source file, not a header.
QTEST_MAIN(WindowsTest)
#include "WindowsTest.moc"
