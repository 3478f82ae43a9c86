/*
 * Tests the main window through its own controls, against a fake MIDI service that records each
 * call and can be told to fail. A World builds the window with a given list of devices and
 * collects the errors that would be shown, so a test clicks, types or opens a map and then reads
 * the sent words, the errors and the labels. Tests that count traffic clear the recorded calls
 * first, since opening the device leaves entries too. The file dialog is answered by a hook, which
 * must be set before the button is clicked. The last tests cover the error box, whose real dialog
 * is shown.
 */
#include "ui/MainFrm.h"
#include "World.h"
#include "maps/ChartMap.h"
#include "midi/MMSysError.h"
#include "params/DefaultIni.h"
#include "support/FakeMidiService.h"
#include "support/TempDir.h"
#include "ui/ApplicationFont.h"
#include "ui/DeviceComboBox.h"
#include "ui/ErrorBox.h"
#include "ui/SessionStore.h"
#include "ui/ShowFile.h"
#include "ui/UndoEdit.h"
#include "ui/UpDown.h"
#include "ui/UserDialogs.h"

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTimer>
#include <QToolButton>
#include <QtTest>
#include <filesystem>
#include <set>

using namespace tessivar;
using tessivar::testing::FakeMidiService;
using tessivar::testing::part;
using tessivar::testing::TempDir;
using tessivar::testing::whileShown;
using tessivar::testing::World;

// Functions ending in _data fill the table for the test of the same name, which Qt Test then runs
// once for each row. A World is built inside the test function, so each row starts with a fresh
// window.
class MainFrmTest : public QObject
{
    Q_OBJECT

private slots:
    // Applied before the first window exists, because the layout checks measure captions in this
    // font.
    void initTestCase() { ApplyApplicationFont(); }

    // Checks the layout at its starting size, then enlarged, then back at the start, along with
    // the captions, mnemonics and starting values.
    void controlsStandWhereTheyBelong()
    {
        World w;
        TMainFrm &f = *w.window;
        QCOMPARE(f.windowTitle(), QStringLiteral("Tessivar"));
        QCOMPARE(f.size(), QSize(612, 192));
        QCOMPARE(f.minimumSize(), QSize(612, 192)); // the size it starts at, and may grow from
        QVERIFY(!(f.windowFlags() & Qt::WindowMaximizeButtonHint));
        QVERIFY(!(f.windowFlags() & Qt::WindowMinimizeButtonHint));

        // Positions and sizes are in pixels within the window, given as left, top, width and
        // height.
        const struct
        {
            QWidget *widget;
            QRect place;
        } places[] = {
            {w.ui.btnRandomize, {0, 0, 81, 25}},
            {w.ui.btnOpenFile, {81, 0, 75, 25}},
            {w.ui.Button1, {156, 0, 75, 25}},
            {w.ui.btnAbout, {231, 0, 75, 25}},
            {w.ui.stFileName, {84, 42, 517, 17}},
            {w.ui.Bevel1, {0, 66, 612, 2}},
            {w.ui.cbMIDIOutputDevice, {116, 75, 169, 21}},
            {w.ui.edChannel, {356, 75, 33, 21}},
            {w.ui.udChannel, {390, 75, 13, 21}},
            {w.ui.edVelocity, {492, 75, 33, 21}},
            {w.ui.udVelocity, {526, 75, 13, 21}},
            {w.ui.pnlKeyboard, {0, 105, 612, 87}},
        };
        for (const auto &p : places)
            QCOMPARE(p.widget->geometry(), p.place);

        // Made larger, the window keeps every control in its place; the status line, the
        // file name and the line under it take the width. The controls keep their 11-pixel
        // font, which their places are measured for.
        f.resize(900, 300);
        // Growing from 612 to 900 adds 288 pixels. The file name goes from 517 to 805 wide and the
        // line under it from 612 to 900, while the other controls keep their width.
        for (const auto &p : places) {
            const bool across = p.widget == w.ui.stFileName || p.widget == w.ui.Bevel1;
            QCOMPARE(p.widget->pos(), p.place.topLeft());
            QCOMPARE(p.widget->height(), p.place.height());
            QCOMPARE(p.widget->width(), across ? p.place.width() + 288 : p.place.width());
        }
        QCOMPARE(w.ui.lblStatus->width(), 900 - 16);
        QCOMPARE(w.ui.lblStatus->text(), kExampleMapText); // whole, on the wider line
        QCOMPARE(w.ui.btnRandomize->font().pixelSize(), 11);
        // Goes back to the starting size, so that the captions and labels below are measured in
        // the tightest layout.
        f.resize(612, 192);

        const struct
        {
            QPushButton *button;
            const char *caption;
            QKeySequence mnemonic;
        } buttons[] = {{w.ui.btnRandomize, "Randomize", QKeySequence(Qt::ALT | Qt::Key_R)},
                       {w.ui.btnOpenFile, "Open File...", QKeySequence(Qt::ALT | Qt::Key_O)},
                       {w.ui.Button1, "Show File...", QKeySequence(Qt::ALT | Qt::Key_S)},
                       {w.ui.btnAbout, "About...", QKeySequence(Qt::ALT | Qt::Key_B)}};
        for (const auto &b : buttons) {
            // The caption as it shows, its mnemonic's letter underlined.
            QCOMPARE(QString(b.button->text()).remove(QLatin1Char('&')),
                     QString::fromLatin1(b.caption));
            // The mnemonic is compared as a key sequence because the caption check above has
            // removed the ampersand that defines it.
            QCOMPARE(QKeySequence::mnemonic(b.button->text()), b.mnemonic);
            // Leaves at least 8 pixels beside the caption, so a longer caption or a wider font
            // fails here before it is cut off on the button.
            QVERIFY2(b.button->fontMetrics().horizontalAdvance(QString::fromLatin1(b.caption)) +
                             8 <=
                         b.button->width(),
                     b.caption);
        }

        // Each label starts where the table puts it and ends before the control it names.
        const struct
        {
            // nextX is where the neighbour on the right begins. For the file name that is its
            // text, so the edit's left margin is added to its position of 84.
            QLabel *label;
            const char *caption;
            QPoint at;
            int nextX;
        } labels[] = {{w.ui.lblCurrentFile,
                       "Current INI File:",
                       {8, 44},
                       84 + w.ui.stFileName->textMargins().left()},
                      {w.ui.Label1, "MIDI output device:", {12, 79}, 116},
                      {w.ui.lblChannel, "Channel:", {308, 79}, 356},
                      {w.ui.lblVelocity, "Note velocity:", {420, 79}, 492}};
        for (const auto &l : labels) {
            QCOMPARE(l.label->text(), QString::fromLatin1(l.caption));
            QCOMPARE(l.label->pos(), l.at);
            const int textWidth = l.label->fontMetrics().horizontalAdvance(l.label->text());
            // Two limits apply: the label must be wide enough for its text, and the text must end
            // before the neighbour. "Channel:" starts at 308 and so has 48 pixels before 356.
            QVERIFY2(l.label->width() >= textWidth, l.caption);
            QVERIFY2(l.at.x() + textWidth <= l.nextX, l.caption);
        }

        QCOMPARE(w.ui.edChannel->text(), QStringLiteral("1"));
        QCOMPARE(w.ui.edVelocity->text(), QStringLiteral("127"));
        QCOMPARE(w.ui.udChannel->min(), 1);
        QCOMPARE(w.ui.udChannel->max(), 16);
        QCOMPARE(w.ui.udVelocity->max(), 127);
        // The file name is only shown here: it can be neither typed into nor reached with Tab.
        QVERIFY(w.ui.stFileName->isReadOnly());
        QCOMPARE(w.ui.stFileName->focusPolicy(), Qt::NoFocus);
        QCOMPARE(w.ui.stFileName->text(), QString::fromStdString(w.iniFile));
        QCOMPARE(w.ui.cbMIDIOutputDevice->currentText(), QStringLiteral("Synth"));
        QVERIFY(w.window->output() != nullptr);
    }

    // clang-format off
    void randomizeSendsOneControlChangePerParameter_data()
    {
        // The channel starts at 1, so 9 clicks give channel 10 and the status 0xB9. Twenty clicks
        // would pass the end and must stop at channel 16, status 0xBF.
        QTest::addColumn<int>("upClicks");
        QTest::addColumn<int>("status");
        QTest::newRow("channel 1") << 0 << 0xB0;
        QTest::newRow("channel 10") << 9 << 0xB9;
        QTest::newRow("channel 16") << 20 << 0xBF;
    }
    // clang-format on

    void randomizeSendsOneControlChangePerParameter()
    {
        QFETCH(int, upClicks);
        QFETCH(int, status);
        World w;
        for (int i = 0; i < upClicks; ++i)
            QTest::mouseClick(w.ui.udChannel->upButton(), Qt::LeftButton);
        // Drops the calls made while the window started, so that the counts below cover Randomize
        // alone.
        w.service.calls.clear();
        QTest::mouseClick(w.ui.btnRandomize, Qt::LeftButton);

        const std::vector<std::uint32_t> words = w.service.words();
        const ParameterList &list = w.parameters.parameterList();
        QCOMPARE(words.size(), std::size_t(34));
        QCOMPARE(w.service.calls.size(), std::size_t(34)); // nothing but the Control Changes
        std::set<std::uint32_t> fullRangeValues;
        // The words are matched to the parameters by index, so this also checks that they go out
        // in the order of the list.
        for (std::size_t i = 0; i < list.size(); ++i) {
            const TParameterObject &p = *list[i].second;
            // The status is in the lowest byte, the controller in the next and the value above
            // them. For example, 0x644AB0 is controller 74 set to 100 on channel 1.
            QCOMPARE(int(words[i] & 0xFF), status);
            QCOMPARE(std::int32_t((words[i] >> 8) & 0xFF), p.Target.controller);
            const int value = int(words[i] >> 16);
            // A parameter without any possible values is still sent, with the value 0, so the
            // count of 34 includes it.
            if (p.Values.empty())
                QCOMPARE(value, 0); // LFO 1 Select, LFO 2 Select
            else
                QVERIFY(p.Values.contains(value));
            // Gathers the values of parameters that allow all 128. A set keeps equal values once,
            // so if one draw were shared by all of them it would hold a single value.
            if (p.Values.count() == 128)
                fullRangeValues.insert(std::uint32_t(value));
        }
        QVERIFY2(fullRangeValues.size() > 10, "one click gives independent values");
        QVERIFY(w.errors.empty());
        // A cursor set while sending must be taken back by the time the click returns.
        QVERIFY(QApplication::overrideCursor() == nullptr);
    }

    // An empty device list must leave a usable window: Randomize does nothing on the MIDI side and
    // reports no error.
    void withoutADeviceNothingIsSent()
    {
        World w(std::vector<FakeMidiService::Device>{});
        QCOMPARE(w.ui.cbMIDIOutputDevice->count(), 0);
        // The empty list says so, and what to do, within its own width.
        const QString hint = w.ui.cbMIDIOutputDevice->placeholderText();
        QCOMPARE(hint, QStringLiteral("No output: connect, reopen"));
        // The style is asked for the field that holds the text, because the arrow button makes it
        // narrower than the whole box.
        QStyleOptionComboBox option;
        option.initFrom(w.ui.cbMIDIOutputDevice);
        const QRect field = w.ui.cbMIDIOutputDevice->style()->subControlRect(
            QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, w.ui.cbMIDIOutputDevice);
        QVERIFY(w.ui.cbMIDIOutputDevice->fontMetrics().horizontalAdvance(hint) <= field.width());
        QVERIFY(w.ui.cbMIDIOutputDevice->toolTip().contains(QStringLiteral("start JACK")));
        QTest::mouseClick(w.ui.btnRandomize, Qt::LeftButton);
        // The call list was not cleared beforehand, so this also shows that the start made no
        // recorded call.
        QVERIFY(w.service.calls.empty());
        QVERIFY(w.errors.empty());
    }

    // The first failed send ends the whole run, so the user gets one error and not one for each
    // remaining parameter.
    void aFailingPortStopsRandomize()
    {
        World w;
        w.service.texts[0x1001] = "The JACK server has stopped";
        int sent = 0;
        // Counts each attempt before judging it: attempts 1 to 5 succeed and the sixth returns the
        // error code. That is why sent ends at 6 while only 5 words went out.
        w.service.failSend = [&](const auto &) { return ++sent > 5 ? MMResult(0x1001) : 0; };
        QTest::mouseClick(w.ui.btnRandomize, Qt::LeftButton);
        QCOMPARE(w.service.words().size(), std::size_t(5));
        QCOMPARE(sent, 6); // later parameters are not tried
        QCOMPARE(w.errors, std::vector<std::string>{"(MIDI Output:) The JACK server has stopped"});
        // The cursor has to be restored on the failing path too.
        QVERIFY(QApplication::overrideCursor() == nullptr);
    }

    // Goes through choosing the device in use, one that fails to open, and one that opens.
    void devicesOpenAsTheUserChooses()
    {
        // The fourth member is the result of opening the device, so "B" is listed but cannot be
        // opened.
        World w({{"A"}, {"B", 0, 0, 0x1001}, {"C"}});
        w.service.texts[0x1001] = "busy";
        TMainFrm &f = *w.window;
        // This copy holds on to the first port as well. It has to be reset further down, or the
        // port would stay open and the count of closed ports would be 0.
        auto first = f.output();
        QCOMPARE(w.service.count("open"), 1);

        w.ui.cbMIDIOutputDevice->setCurrentIndex(0);
        f.SelectOutputDevice();
        QCOMPARE(f.output(), first);
        QCOMPARE(w.service.count("open"), 1); // the device in use is not opened again

        // Setting the index in code does not emit activated(), which Qt sends only for a user's
        // choice, so the test emits it itself.
        w.ui.cbMIDIOutputDevice->setCurrentIndex(1);
        emit w.ui.cbMIDIOutputDevice->activated(1);
        QCOMPARE(w.errors, std::vector<std::string>{"(MIDI Output:) busy"});
        // The new device has to be opened before the old one is given up, otherwise a failure
        // would leave the window without a port.
        QCOMPARE(f.output(), first);
        QCOMPARE(w.ui.cbMIDIOutputDevice->currentIndex(), 0); // the device in use is shown

        w.ui.cbMIDIOutputDevice->setCurrentIndex(2);
        emit w.ui.cbMIDIOutputDevice->activated(2);
        // The window has moved on to "C" by now, so this was the last hold on the port of "A".
        first.reset();
        QCOMPARE(f.output()->GetProductName(), std::string("C"));
        QCOMPARE(w.service.count("close"), 1); // the first device was let go
    }

    // Covers devices that appear, move in the list or vanish while the window is open.
    void theListIsReadAgainWhenOpened()
    {
        World w(std::vector<FakeMidiService::Device>{});
        TDeviceComboBox *list = w.ui.cbMIDIOutputDevice;
        // Changes only what the service would report. The list still holds nothing until it is
        // opened and reads the devices again.
        w.service.devices = {{"Synth"}, {"Other"}}; // plugged in after the start
        // The selection is checked while the list is open and again once it is closed, since
        // neither step may pick a device.
        list->showPopup();
        QCOMPARE(list->currentIndex(), -1);
        list->hidePopup();
        QCOMPARE(w.service.refreshes, 1);
        QCOMPARE(list->count(), 2);
        QCOMPARE(list->currentIndex(), -1); // nothing is chosen for the user
        // The hint for an empty list must go once there are devices, even though none is chosen
        // yet.
        QCOMPARE(list->placeholderText(), QString());
        list->setCurrentIndex(1);
        emit list->activated(1);
        QCOMPARE(w.window->output()->GetProductName(), std::string("Other"));

        // The entry in use keeps its selection by name wherever it moves; its port stays open.
        const auto inUse = w.window->output();
        // "Other" moves from index 1 to index 2. A selection kept by index would now show "Synth"
        // while the port still belonged to "Other".
        w.service.devices = {{"New"}, {"Synth"}, {"Other"}};
        list->showPopup();
        list->hidePopup();
        QCOMPARE(list->currentText(), QStringLiteral("Other"));
        QCOMPARE(w.window->output(), inUse);
        QCOMPARE(w.service.count("close"), 0);

        // A vanished entry chosen from a stale list gives the usual error; the list then
        // shows the device in use again.
        w.service.devices[0].openResult = 68;
        // Index 0 is "New", which is still listed although opening it now fails with 68.
        list->setCurrentIndex(0);
        emit list->activated(0);
        QCOMPARE(w.errors, std::vector<std::string>{"MIDI Error:\rNo device found"});
        QCOMPARE(list->currentText(), QStringLiteral("Other"));
        QVERIFY(w.errors.size() == 1);
    }

    // The start goes on after the error: the map is loaded and the channel range is set, only the
    // port is absent.
    void aDeviceThatFailsAtStartLeavesTheWindowWithoutAPort()
    {
        World w({{"Gone", 0, 0, 68}});
        QCOMPARE(w.errors, std::vector<std::string>{"MIDI Error:\rNo device found"});
        QVERIFY(w.window->output() == nullptr);
        // The device is in the list but not selected, since a selected entry would look like one
        // in use.
        QCOMPARE(w.ui.cbMIDIOutputDevice->currentIndex(), -1); // no device is in use
        QCOMPARE(w.ui.stFileName->text(), QString::fromStdString(w.iniFile));
        QCOMPARE(w.ui.udChannel->max(), 16);
    }

    // clang-format off
    void editsKeepTheirNumbers_data()
    {
        // The clicks come first, then typed replaces the text; an empty typed means that nothing
        // is typed. The column text is what the edit shows afterwards, and position is the number
        // behind it.
        QTest::addColumn<bool>("velocity");
        QTest::addColumn<int>("upClicks");
        QTest::addColumn<int>("downClicks");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("position");

        QTest::newRow("channel 16") << false << 0 << 0 << "16" << "16" << 16;
        // 17 lies outside 1 to 16, so the edit must end at 1, which is also its starting text.
        QTest::newRow("channel 17") << false << 0 << 0 << "17" << "1" << 1;
        // Four clicks take the channel from 1 to 5, and the refused 0 must leave that 5, not the
        // starting value.
        QTest::newRow("channel 0") << false << 4 << 0 << "0" << "5" << 5;
        QTest::newRow("channel letters") << false << 0 << 0 << "x" << "1" << 1;
        QTest::newRow("channel after arrows") << false << 2 << 0 << "x" << "3" << 3;
        QTest::newRow("channel arrows at the top") << false << 20 << 0 << "" << "16" << 16;
        QTest::newRow("channel arrows at the bottom") << false << 0 << 3 << "" << "1" << 1;
        QTest::newRow("velocity down") << true << 0 << 1 << "" << "126" << 126;
        QTest::newRow("velocity up at the top") << true << 1 << 0 << "" << "127" << 127;
        // The velocity edit differs from the channel edit: it keeps too large a number as typed,
        // while the position stops at 127. Text and position may therefore disagree.
        QTest::newRow("velocity 500 kept as typed") << true << 0 << 0 << "500" << "500" << 127;
        QTest::newRow("velocity 40000 clamped") << true << 0 << 0 << "40000" << "40000" << 127;
        // These large numbers would go wrong if cut to 16 bits: 65600 would become 64, while 40000
        // and 65535 would turn negative as signed numbers. The position must be 127 for each.
        QTest::newRow("velocity 65600 clamped") << true << 0 << 0 << "65600" << "65600" << 127;
        QTest::newRow("velocity 65535 clamped") << true << 0 << 0 << "65535" << "65535" << 127;
        QTest::newRow("velocity 0") << true << 0 << 0 << "0" << "0" << 0;
        // Two clicks take 127 down to 125, and the letter must change neither the text nor the
        // position.
        QTest::newRow("velocity letters") << true << 0 << 2 << "x" << "125" << 125;
    }
    // clang-format on

    void editsKeepTheirNumbers()
    {
        QFETCH(bool, velocity);
        QFETCH(int, upClicks);
        QFETCH(int, downClicks);
        QFETCH(QString, typed);
        QFETCH(QString, text);
        QFETCH(int, position);
        World w;
        TUndoEdit *edit = velocity ? w.ui.edVelocity : w.ui.edChannel;
        TUpDown *upDown = velocity ? w.ui.udVelocity : w.ui.udChannel;
        for (int i = 0; i < upClicks; ++i)
            QTest::mouseClick(upDown->upButton(), Qt::LeftButton);
        for (int i = 0; i < downClicks; ++i)
            QTest::mouseClick(upDown->downButton(), Qt::LeftButton);
        if (!typed.isEmpty()) {
            edit->setFocus(Qt::TabFocusReason);
            // Without this the typed digits would join the text already in the velocity edit,
            // giving 127500 in place of 500.
            edit->selectAll(); // the channel edit does this itself on entry
            // Keys arrive one at a time, so the edit judges each intermediate text, such as "1" on
            // the way to "16".
            QTest::keyClicks(edit, typed);
        }
        QCOMPARE(edit->text(), text);
        QCOMPARE(upDown->position(), position);
        // The getters used for sending must agree with the position, not with the text, which may
        // read 500.
        QCOMPARE(velocity ? w.window->Velocity() : w.window->CurrentChannel(), position);
    }

    // Selecting on entry lets a newly typed channel replace the old one. The velocity edit is
    // checked as the contrast.
    void theChannelEditSelectsAllOnEntry()
    {
        World w;
        // Keyboard focus is given only within an active window, so the checks below mean nothing
        // without this.
        QVERIFY(w.active);
        w.ui.edVelocity->setFocus(Qt::OtherFocusReason);
        QVERIFY(!w.ui.edVelocity->hasSelectedText());
        w.ui.edChannel->setFocus(Qt::OtherFocusReason);
        QCOMPARE(w.ui.edChannel->selectedText(), QStringLiteral("1"));
    }

    // Takes one window through a cancelled dialog, a good file and a broken one, in that order,
    // since each step checks against the state the one before left.
    void openFile()
    {
        World w;
        // The second section has no keys at all and must still count as a parameter.
        const std::string other = w.dir.write("other.ini", "[One]\nController=5\n[Two]\n");
        // The bad section stands between two good ones. A reader that replaced the map while
        // reading would already have taken in "Fine" when it met the error.
        const std::string broken =
            w.dir.write("broken.ini", "[Fine]\n[Bad]\nRangeMin=3\nRangeMax=1\n[Later]\n");
        std::string choose;
        QString title, suffix;
        QStringList filters;
        QFileDialog::FileMode mode{};
        QString selectedFilter;
        // Notes how the dialog was set up before it is answered. An empty choose plays the user
        // who cancels.
        w.dialogs.runFileDialog = [&](QFileDialog &dialog) {
            title = dialog.windowTitle();
            filters = dialog.nameFilters();
            suffix = dialog.defaultSuffix();
            mode = dialog.fileMode();
            selectedFilter = dialog.selectedNameFilter();
            if (choose.empty())
                return false;
            dialog.selectFile(QString::fromStdString(choose));
            return true;
        };

        // The first start says what the built-in map is, and how to use one's own.
        QCOMPARE(w.ui.lblStatus->toolTip(), kExampleMapText);
        QVERIFY(kExampleMapText.contains(QStringLiteral("Learn Map...")));

        // Puts a wrong text in the field so that its refresh after a cancelled dialog can be seen.
        w.ui.stFileName->setText(QStringLiteral("stale"));
        QTest::mouseClick(w.ui.btnOpenFile, Qt::LeftButton);
        QCOMPARE(title, QStringLiteral("Select a file"));
        QCOMPARE(filters, (QStringList{"Maps and CC/NRPN Charts (*.ini *.csv)", "INI Files (*.ini)",
                                       "CC/NRPN Charts (*.csv)", "All Files (*.*)"}));
        QCOMPARE(selectedFilter, QStringLiteral("Maps and CC/NRPN Charts (*.ini *.csv)"));
        QCOMPARE(suffix, QStringLiteral("ini"));
        QCOMPARE(mode, QFileDialog::ExistingFile);
        QCOMPARE(w.ui.stFileName->text(), QString::fromStdString(w.iniFile)); // cancel refreshes
        QCOMPARE(w.parameters.parameterList().size(), std::size_t(34));

        choose = other;
        QTest::mouseClick(w.ui.btnOpenFile, Qt::LeftButton);
        QCOMPARE(w.ui.stFileName->text(), QString::fromStdString(other));
        QVERIFY(w.ui.lblStatus->toolTip().startsWith(QStringLiteral("2 parameters read")));
        QCOMPARE(w.parameters.parameterList().size(), std::size_t(2));

        // A broken file is named in its error, and the map in use stays whole.
        choose = broken;
        QTest::mouseClick(w.ui.btnOpenFile, Qt::LeftButton);
        // The message names the file as well as the parameter, and leaves the reason as the reader
        // gave it.
        QCOMPARE(w.errors, std::vector<std::string>{
                               "Cannot read the map " + broken +
                               ": Error: parameter \"Bad\" RangeMin is greater than RangeMax."});
        QCOMPARE(w.ui.stFileName->text(), QString::fromStdString(other));
        QCOMPARE(w.parameters.parameterList().size(), std::size_t(2));
        w.service.calls.clear();
        QTest::mouseClick(w.ui.btnRandomize, Qt::LeftButton);
        QCOMPARE(w.service.words().size(), std::size_t(2)); // both of other.ini's parameters
    }

    // A restart brings back the map, channel, velocity, device, audio sources, listening
    // settings, the recent maps and the window's place, through the user's settings file;
    // what is no longer there is said once in the status line, and the usual start follows.
    void aRestartBringsBackTheSession()
    {
        // Stands outside the three blocks below, so the maps and the settings file outlast each
        // window.
        TempDir kept;
        const std::string map = kept.write("drums.ini", "[Kick]\nController=36\n[Snare]\n");
        const std::string other = kept.write("pad.ini", "[Cutoff]\nController=74\n");
        // Settings go to a file in the temporary folder, so the test neither reads nor changes
        // those of the user running it.
        QSettings file(QString::fromStdString(kept.file("settings.conf")), QSettings::IniFormat);
        SettingsSessionStore store(file);
        QPoint place;
        {
            // The first run. Each block is one run of the program, and its window is gone before
            // the next begins.
            World w({{"Keys"}, {"Drums"}});
            w.window->setSessionStore(store);
            w.window->OpenMap(other);
            // Opened last, so this is the map to come back to and the first of the recent ones.
            w.window->OpenMap(map);
            w.ui.edChannel->setText(QStringLiteral("10"));
            w.ui.edVelocity->setText(QStringLiteral("90"));
            w.ui.cbMIDIOutputDevice->setCurrentIndex(1);
            w.window->SelectOutputDevice();
            ListenSettings &listen = w.window->listening().session().settings();
            // The settings are changed through a reference into the session, with no window for
            // them open.
            listen.audition.note = 36;
            listen.skipSilent = true;
            listen.searchBudget = 300;
            listen.sources = {"drums:out_l", "drums:out_r"};
            // Moves by an offset and then reads the place back, since the starting position
            // depends on the platform.
            w.window->move(w.window->pos() + QPoint(40, 30));
            place = w.window->pos();
            QVERIFY(w.window->close());
            QVERIFY(w.errors.empty());
        }
        // Makes sure that the values are written to the file before the next run begins.
        file.sync();
        {
            World w({{"Keys"}, {"Drums"}});
            // The window starts as usual and takes up the kept session when it is given the store,
            // so the checks follow this line.
            w.window->setSessionStore(store);
            QCOMPARE(w.parameters.CurrentIniFileName(), map);
            QCOMPARE(w.parameters.parameterList().size(), std::size_t(2));
            QCOMPARE(w.window->CurrentChannel(), 10);
            QCOMPARE(w.window->Velocity(), 90);
            QCOMPARE(w.ui.cbMIDIOutputDevice->currentText(), QStringLiteral("Drums"));
            QCOMPARE(w.window->output()->GetProductName(), std::string("Drums"));
            const ListenSettings &listen = w.window->listening().session().settings();
            QCOMPARE(int(listen.audition.note), 36);
            QVERIFY(listen.skipSilent);
            QCOMPARE(listen.searchBudget, 300);
            QCOMPARE(listen.sources.left, std::string("drums:out_l"));
            QCOMPARE(listen.sources.right, std::string("drums:out_r"));
            QCOMPARE(w.window->pos(), place);
            QVERIFY2(!w.ui.lblStatus->toolTip().contains(QStringLiteral("not there")),
                     qPrintable(w.ui.lblStatus->toolTip()));
            QMenu *recent = w.window->RecentMapsMenu();
            QStringList names;
            for (const QAction *action : recent->actions())
                names << action->text();
            // The latest map comes first. The last entry is the map each World starts with, whose
            // name is taken from its path.
            QCOMPARE(
                names,
                (QStringList{"Recent Maps", "&1 drums.ini", "&2 pad.ini",
                             "&3 " + QString::fromStdString(
                                         std::filesystem::path(w.iniFile).filename().string())}));
            // Index 0 is the heading, so index 2 is the second map, pad.ini.
            recent->actions().at(2)->trigger();
            QCOMPARE(w.parameters.CurrentIniFileName(), other);
            // The test got the menu from RecentMapsMenu() and deletes it itself.
            delete recent;
        }
        // pad.ini was the map in use when the second run ended, so the third run looks for it in
        // vain.
        std::filesystem::remove(other);
        {
            // Only "Keys" is left, so the device of the last session is missing as well as the
            // map.
            World w({{"Keys"}});
            w.window->setSessionStore(store);
            QCOMPARE(w.parameters.CurrentIniFileName(), w.iniFile);
            // Both losses share one status text. They are not errors, and the error list stays
            // empty.
            QCOMPARE(w.ui.lblStatus->toolTip(),
                     QStringLiteral("The map %1 is no longer there; the MIDI output Drums is "
                                    "not there.")
                         .arg(QString::fromStdString(other)));
            QCOMPARE(w.ui.cbMIDIOutputDevice->currentText(), QStringLiteral("Keys"));
            // What can still be restored is restored, even though the map and the device could not
            // be.
            QCOMPARE(w.window->CurrentChannel(), 10);
            QVERIFY(w.errors.empty());
        }
    }

    // Sections of a chart that send on the same controllers are marked as alternatives; "Use
    // This Section" in the section list's menu makes one the section in use: its rows are
    // unlocked and Sound, the first section's locked and Setup, a patch sends each controller
    // once, and the choice holds when the chart is opened again.
    void aSectionInUseAmongAlternatives()
    {
        World w;
        TMainFrm &f = *w.window;
        // Engine VA and Engine FM both use controller 20 and so exclude each other. Amp is alone
        // on controller 23 and must get no mark.
        const std::string chart =
            w.dir.write("engines.csv", std::string(kChartHeader) +
                                           "\nAcme,Two,Engine VA,Tone,,20,,0,127,,,,,,,,,\n"
                                           "Acme,Two,Engine FM,Ratio,,20,,0,127,,,,,,,,,\n"
                                           "Acme,Two,Amp,Level,,23,,0,127,,,,,,,,,\n");
        f.OpenMap(chart);
        // The one lock is the row of the second engine, which starts out of use.
        QCOMPARE(w.ui.lblLocked->text(), QStringLiteral("1 locked"));
        QVERIFY(whileShown<TShowINIFileFrm>(
            [&] { QTest::mouseClick(w.ui.Button1, Qt::LeftButton); },
            [&](TShowINIFileFrm &viewer) {
                auto *sections = part<QComboBox>(viewer, "cbSection");
                // The section is looked up by its data, because the item's text changes with the
                // mark behind the name.
                const int fm = sections->findData(QByteArray("Engine FM"));
                QCOMPARE(sections->itemText(fm), QStringLiteral("Engine FM (alternative)"));
                QCOMPARE(sections->itemText(sections->findData(QByteArray("Engine VA"))),
                         QStringLiteral("Engine VA (in use)")); // the first, at first
                QCOMPARE(sections->itemText(sections->findData(QByteArray("Amp"))),
                         QStringLiteral("Amp"));
                // The menu acts on the section selected in the box, so the selection has to come
                // first.
                sections->setCurrentIndex(fm);
                viewer.SectionMenu()->actions().front()->trigger();
                QCOMPARE(part<QComboBox>(viewer, "cbSection")->currentText(),
                         QStringLiteral("Engine FM (in use)"));
                // The rows follow the chart: index 0 is Tone, index 1 is Ratio and index 2 is
                // Level.
                const TParameterFrame &ratio = *viewer.frames()[1];
                QVERIFY(!ratio.IsLocked());
                QVERIFY(viewer.frames()[0]->IsLocked());
                auto *role = part<QLabel>(ratio, "lblParamRole");
                // Takes the tooltip where there is one and the text otherwise, so the check does
                // not depend on how much fits into the label.
                const QString shown = role->toolTip().isEmpty() ? role->text() : role->toolTip();
                QCOMPARE(shown, QStringLiteral("Sound: the section in use of those sharing "
                                               "controller 20"));
                // The section now in use cannot be chosen again.
                QVERIFY(!viewer.SectionMenu()->actions().front()->isEnabled());
            }));
        QVERIFY(w.errors.empty());
        w.service.calls.clear();
        QTest::mouseClick(w.ui.btnRandomize, Qt::LeftButton);
        QCOMPARE(w.service.words().size(), std::size_t(2)); // controllers 20 and 23, once each
        QCOMPARE(w.session.history().Current().entries[0].name, std::string("Engine FM: Ratio"));

        // Another map is opened in between, so the chart has to be read again and the choice put
        // back onto it.
        f.OpenMap(w.dir.write("other.ini", "[Cutoff]\nController=74\n"));
        f.OpenMap(chart);
        QVERIFY(w.session.locks().IsLocked("Engine VA: Tone"));
        QVERIFY(!w.session.locks().IsLocked("Engine FM: Ratio"));
        // The role is checked along with the lock: a section in use has the role Sound, and the
        // other one becomes Setup.
        QCOMPARE(int(w.parameters.parameterList()[1].second->Role), int(ParameterRole::Sound));
        QCOMPARE(int(w.parameters.parameterList()[0].second->Role), int(ParameterRole::Setup));
    }

    // A chart opens like a parameter file, says what it read, and starts with its Setup
    // parameters locked; Randomize leaves out Setup, Command and the second parameter on one
    // controller; the viewer saves the chart, roles and all, as a parameter file.
    void openAChartAndSaveItAsAParameterFile()
    {
        World w;
        const std::string chart = w.dir.write(
            "synth.csv", std::string(kChartHeader) +
                             "\nAcme,One,,Cutoff,,74,,0,127,,,,,,,,,\n"
                             "Acme,One,,Local Control,,122,,0,127,,,,,,,,,0-63: Off; 64-127: On\n"
                             "Acme,One,,Detune,,,,,,,9,82,0,1,,,,\n"
                             "Acme,One,,Mystery,,,,,,,,,,,,,,\n"
                             "Acme,One,Preset,Save,,80,,0,127,,,,,,,,,\n"
                             "Acme,One,Mod,Cutoff,,74,,0,127,,,,,,,,,\n");
        std::string choose = chart;
        w.dialogs.runFileDialog = [&](QFileDialog &dialog) {
            dialog.selectFile(QString::fromStdString(choose));
            return true;
        };
        QTest::mouseClick(w.ui.btnOpenFile, Qt::LeftButton);
        QVERIFY(w.errors.empty());
        const QString summary = QStringLiteral(
            "5 parameters read from synth.csv (2 sound, 2 setup, 1 command), 3 start locked, 1 "
            "row skipped: 1 with neither a controller nor an NRPN (line 5)");
        QCOMPARE(w.ui.lblStatus->toolTip(), summary);
        // Removes the last character, which is the ellipsis of a shortened text, and expects the
        // rest to be the start of the summary.
        QVERIFY(summary.startsWith(w.ui.lblStatus->text().chopped(1))); // elided to fit
        QCOMPARE(w.ui.lblLocked->text(), QStringLiteral("3 locked"));
        QCOMPARE(w.ui.stFileName->text(), QString::fromStdString(chart));

        w.service.calls.clear();
        QTest::mouseClick(w.ui.btnRandomize, Qt::LeftButton);
        const std::vector<std::uint32_t> sent = w.service.words();
        // Local Control, Save and the second Cutoff are left out; the NRPN's values lie within
        // 0..127, so it goes on data entry 6 alone.
        QCOMPARE(sent.size(), std::size_t(1 + 3 + 2));
        // The words in order: controller 74 for Cutoff, then the NRPN, which begins with its
        // number on controller 99 (0x63), puts its value on controller 6 and ends with two words
        // starting at controller 101 (0x65).
        QCOMPARE(sent[0] & 0xFFFF, std::uint32_t(0x4AB0));
        QCOMPARE(sent[1] & 0xFFFF, std::uint32_t(0x63B0));
        QCOMPARE(sent[3] & 0xFFFF, std::uint32_t(0x06B0));
        QCOMPARE(sent[4] & 0xFFFF, std::uint32_t(0x65B0));

        // The hook reads choose through a reference, so the same hook now answers the save dialog.
        choose = w.dir.file("synth.ini");
        QVERIFY(whileShown<TShowINIFileFrm>(
            [&] { QTest::mouseClick(w.ui.Button1, Qt::LeftButton); },
            [&](TShowINIFileFrm &viewer) {
                QTest::mouseClick(part<QPushButton>(viewer, "btnSaveAs"), Qt::LeftButton);
                auto *saved = part<QLabel>(viewer, "lblSaved");
                QCOMPARE(saved->toolTip().isEmpty() ? saved->text() : saved->toolTip(),
                         QStringLiteral("Saved as ") + QString::fromStdString(choose));
            }));
        QVERIFY(w.errors.empty());
        QCOMPARE(w.ui.lblStatus->toolTip(),
                 QStringLiteral("Saved as ") + QString::fromStdString(choose));
        // Reads the saved file into a separate set, so the result cannot come from what the window
        // still holds.
        ParameterSet written;
        written.LoadParameterFile(choose);
        QCOMPARE(written.parameterList().size(), std::size_t(5));
        QCOMPARE(written.parameterList()[1].first, std::string("Local Control"));
        // The chart gave the NRPN as 9 and 82, which makes 9 * 128 + 82 = 1234.
        QCOMPARE(written.parameterList()[2].second->Target.Text(),
                 std::string("NRPN 1234 (7-bit data)"));
        QVERIFY(written.parameterList()[2].second->Target.dataEntryMSB);
        // The second Cutoff carries its section's name, "Mod: Cutoff", which keeps it apart from
        // the first.
        QCOMPARE(written.lockedAtFirst(), (std::set<std::string>{"Local Control", "Mod: Cutoff"}));
        QVERIFY(written.parameterList()[3].second->Role == ParameterRole::Command);

        // Opening a parameter file says what it read too.
        QTest::mouseClick(w.ui.btnOpenFile, Qt::LeftButton);
        // The counts equal those of the chart, but no row is skipped now, since the row without an
        // address was not saved.
        QCOMPARE(w.ui.lblStatus->toolTip(),
                 QStringLiteral("5 parameters read from synth.ini (2 sound, 2 setup, 1 command), "
                                "3 start locked"));

        // A trigger chart is refused by name, and the map in use stays.
        choose = w.dir.write("Drums.triggers.csv", "manufacturer,device,section,sound_name\n");
        QTest::mouseClick(w.ui.btnOpenFile, Qt::LeftButton);
        QCOMPARE(w.errors, std::vector<std::string>{
                               "Cannot open " + choose +
                               ": it is a trigger chart (it lists notes that play sounds, not "
                               "parameters)"});
        // The window still shows the parameter file opened just before, with its five parameters.
        QCOMPARE(w.ui.stFileName->text(), QString::fromStdString(w.dir.file("synth.ini")));
        QCOMPARE(w.parameters.parameterList().size(), std::size_t(5));
    }

    // clang-format off
    void errorBoxText_data()
    {
        // A period is added after a letter, a digit or a slash. Other endings, such as a quote, a
        // parenthesis or a comma, stay as they are, and an empty message stays empty.
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("text");
        QTest::newRow("letter") << "Cannot create file /x/y" << "Cannot create file /x/y.";
        QTest::newRow("digit") << "Multimedia System Error #21" << "Multimedia System Error #21.";
        QTest::newRow("period") << "the name is empty." << "the name is empty.";
        QTest::newRow("quote") << "parameter \"A\"" << "parameter \"A\"";
        QTest::newRow("closing paren") << "see (x)" << "see (x)";
        QTest::newRow("exclamation") << "Stop!" << "Stop!";
        QTest::newRow("slash") << "a/" << "a/.";
        QTest::newRow("comma") << "a," << "a,";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("umlaut in a path") << "Cannot open /home/j\u00f6rg/x.ini" << "Cannot open /home/j\u00f6rg/x.ini.";
        QTest::newRow("ends in an umlaut") << "parameter \"Gr\u00fc\u00df\"" << "parameter \"Gr\u00fc\u00df\"";
        // The last letter takes more than one byte in UTF-8, so a check of the last byte alone
        // could not tell that it is a letter.
        QTest::newRow("ends in a non-ASCII letter") << "Ger\u00e4t \u00e9" << "Ger\u00e4t \u00e9.";
    }
    // clang-format on

    void errorBoxText()
    {
        QFETCH(QString, message);
        QFETCH(QString, text);
        // The message goes in as UTF-8 bytes and comes back as a QString, so the umlaut rows also
        // check the conversion.
        QCOMPARE(ErrorBoxText(message.toUtf8().toStdString()), text);
    }

    // Shows the real dialog, where the other tests only collect the error texts.
    void theErrorBoxIsModalCriticalAndTitled()
    {
        QString title, text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        Qt::TextFormat format = Qt::AutoText;
        bool modal = false;
        QVERIFY(whileShown<QMessageBox>(
            [] {
                // The text mixes a carriage return, a tag, an entity and an umlaut. As plain text
                // the tag and the entity must appear literally, the return becomes a line feed,
                // and a period follows the final letter.
                DesktopDialogs().ShowError(
                    nullptr, EMIDIError("MIDI Error:\r<b>J\xc3\xb6rg</b> &lt; no device").what());
            },
            [&](QMessageBox &box) {
                // The properties are copied while the box is shown, because it no longer exists
                // when the comparisons below run.
                title = box.windowTitle();
                text = box.text();
                icon = box.icon();
                format = box.textFormat();
                modal = box.isModal();
            }));
        QCOMPARE(title, QStringLiteral("Tessivar"));
        QCOMPARE(text, QString::fromUtf8("MIDI Error:\n<b>J\xc3\xb6rg</b> &lt; no device."));
        QCOMPARE(format, Qt::PlainText);
        QCOMPARE(icon, QMessageBox::Critical);
        QVERIFY(modal);
    }
};

// Provides main() with a QApplication, which the widgets need before the first of them is built.
QTEST_MAIN(MainFrmTest)
#include "MainFrmTest.moc"
