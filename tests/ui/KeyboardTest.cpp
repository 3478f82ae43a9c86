#include "ui/Keyboard.h"
#include "World.h"
#include "ui/ApplicationFont.h"
#include "ui/UndoEdit.h"
#include "ui/UpDown.h"

#include <QKeyEvent>
#include <QToolButton>
#include <QtTest>

using namespace tessivar;
using tessivar::testing::FakeMidiService;
using tessivar::testing::World;

namespace {

std::uint32_t word(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2)
{
    return b0 | std::uint32_t(b1) << 8 | std::uint32_t(b2) << 16;
}

// Counts the presses of one key that reach one widget.
struct KeySpy : QObject
{
    int key = 0;
    int presses = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        presses +=
            event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == key;
        return false;
    }
};

std::vector<QImage> pictures(const TMainFrm &f)
{
    std::vector<QImage> out;
    for (int n = 1; n <= 36; ++n)
        out.push_back(f.imgKey(n)->picture());
    return out;
}

void press(TKeyImage *key)
{
    QTest::mousePress(key, Qt::LeftButton, {}, QPoint(5, 5));
}
void release(TKeyImage *key)
{
    QTest::mouseRelease(key, Qt::LeftButton, {}, QPoint(5, 5));
}

} // namespace

class KeyboardTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { ApplyApplicationFont(); }

    void keysStandWhereTheyBelong()
    {
        const struct
        {
            int n, note;
            bool black;
            int x, y;
        } table[] = {
            {1, 41, false, 1, 0},    {2, 42, true, 21, 1},    {3, 43, false, 30, 0},
            {4, 44, true, 52, 1},    {5, 45, false, 59, 0},   {6, 46, true, 83, 1},
            {7, 47, false, 88, 0},   {8, 48, false, 117, 0},  {9, 49, true, 137, 1},
            {10, 50, false, 146, 0}, {11, 51, true, 170, 1},  {12, 52, false, 175, 0},
            {13, 53, false, 204, 0}, {14, 54, true, 224, 1},  {15, 55, false, 233, 0},
            {16, 56, true, 255, 1},  {17, 57, false, 262, 0}, {18, 58, true, 286, 1},
            {19, 59, false, 291, 0}, {20, 60, false, 320, 0}, {21, 61, true, 340, 1},
            {22, 62, false, 349, 0}, {23, 63, true, 373, 1},  {24, 64, false, 378, 0},
            {25, 65, false, 407, 0}, {26, 66, true, 427, 1},  {27, 67, false, 436, 0},
            {28, 68, true, 458, 1},  {29, 69, false, 465, 0}, {30, 70, true, 489, 1},
            {31, 71, false, 494, 0}, {32, 72, false, 523, 0}, {33, 73, true, 543, 1},
            {34, 74, false, 552, 0}, {35, 75, true, 576, 1},  {36, 76, false, 581, 0},
        };
        World w;
        for (const auto &k : table) {
            TKeyImage *key = w.window->imgKey(k.n);
            const QSize size = k.black ? QSize(15, 66) : QSize(30, 86);
            QCOMPARE(key->objectName(), QStringLiteral("imgKey%1").arg(k.n));
            QCOMPARE(key->parentWidget(), w.ui.pnlKeyboard);
            QCOMPARE(key->tag(), k.note);
            QCOMPARE(key->geometry(), QRect(QPoint(k.x, k.y), size));
            QCOMPARE(key->picture(),
                     TKeyboard::Picture(k.black ? TKeyboard::Kind::Black : TKeyboard::Kind::White,
                                        false));
            if (k.black) // lies above the white keys it overlaps
                QCOMPARE(w.ui.pnlKeyboard->childAt(key->geometry().center()), key);
        }
        QCOMPARE(w.ui.imgWhiteKeyPressed->size(), QSize(30, 86));
        QCOMPARE(w.ui.imgBlackKeyPressed->size(), QSize(15, 66));
        QCOMPARE(w.ui.TempImage->size(), QSize(30, 86));
        QVERIFY(!w.ui.TempImage->isVisible());
    }

    void aClickPlaysAndTheReleaseSilences_data()
    {
        QTest::addColumn<int>("downClicks");
        QTest::addColumn<int>("velocity");
        QTest::newRow("velocity 127") << 0 << 0x7F;
        QTest::newRow("velocity 0") << 127 << 0x00;
    }

    void aClickPlaysAndTheReleaseSilences()
    {
        QFETCH(int, downClicks);
        QFETCH(int, velocity);
        World w;
        for (int i = 0; i < downClicks; ++i)
            QTest::mouseClick(w.ui.udVelocity->downButton(), Qt::LeftButton);
        TKeyImage *key = w.window->imgKey(20);
        const QImage normal = key->picture();

        press(key);
        QCOMPARE(w.service.words(), (std::vector<std::uint32_t>{word(0x90, 0x3C, velocity)}));
        QCOMPARE(key->picture(), w.ui.imgWhiteKeyPressed->picture());
        QCOMPARE(w.window->pressedKey(), key);

        release(key);
        QCOMPARE(w.service.words(),
                 (std::vector<std::uint32_t>{word(0x90, 0x3C, velocity), word(0x80, 0x3C, 0x40),
                                             word(0xB0, 0x7B, 0x00)}));
        QCOMPARE(key->picture(), normal);
        QVERIFY(w.window->pressedKey() == nullptr);
        QVERIFY(w.errors.empty());
    }

    void aBlackKeyShowsItsPressedLook()
    {
        World w;
        TKeyImage *key = w.window->imgKey(21);
        const QImage normal = key->picture();
        QTest::mousePress(key, Qt::RightButton, {}, QPoint(3, 3));
        QCOMPARE(key->picture(), w.ui.imgBlackKeyPressed->picture());
        QVERIFY(key->picture() != normal);
        QTest::mouseRelease(key, Qt::RightButton, {}, QPoint(3, 3));
        QCOMPARE(key->picture(), normal);
        QCOMPARE(w.service.words().front(), word(0x90, 61, 0x7F));
    }

    void theCKeyPlaysMiddleC_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("plays");
        QTest::newRow("c") << int(Qt::Key_C) << int(Qt::NoModifier) << true;
        QTest::newRow("C") << int(Qt::Key_C) << int(Qt::ShiftModifier) << true;
        QTest::newRow("Ctrl+C") << int(Qt::Key_C) << int(Qt::ControlModifier) << true;
        QTest::newRow("D") << int(Qt::Key_D) << int(Qt::NoModifier) << false;
        QTest::newRow("X") << int(Qt::Key_X) << int(Qt::NoModifier) << false;
    }

    void theCKeyPlaysMiddleC()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(bool, plays);
        World w;
        QVERIFY(w.active);
        TUndoEdit *edit = w.ui.edVelocity;
        edit->setFocus(Qt::OtherFocusReason);
        KeySpy spy;
        spy.key = key;
        edit->installEventFilter(&spy);

        QTest::keyPress(edit, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(spy.presses, 1); // the edit still gets the key
        if (!plays) {
            QVERIFY(w.service.words().empty());
            QVERIFY(w.window->pressedKey() == nullptr);
            return;
        }
        QCOMPARE(w.service.words(), (std::vector<std::uint32_t>{word(0x90, 0x3C, 0x7F)}));
        QCOMPARE(w.window->pressedKey(), w.window->imgKey(20));
        QTest::keyRelease(edit, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QTRY_COMPARE(w.service.words().back(), word(0xB0, 0x7B, 0x00));
        QVERIFY(w.window->pressedKey() == nullptr);
    }

    // The keyboard's automatic repeat comes as presses marked as repeats, or on X11 as a
    // release and a press together that Qt could not mark: either way the key is still held,
    // and the instrument hears one Note On until the key is let go.
    void aHeldKeyIsOneNoteOnWhateverItsRepeats()
    {
        World w;
        QVERIFY(w.active);
        TKeyImage *key = w.window->imgKey(20);
        const QImage normal = key->picture();
        QWidget *target = w.ui.edChannel;
        target->setFocus();
        for (bool marked : {true, false}) {
            for (int i = 0; i < 3; ++i) {
                QKeyEvent down(QEvent::KeyPress, Qt::Key_C, Qt::NoModifier, QStringLiteral("c"),
                               marked && i > 0);
                QApplication::sendEvent(target, &down);
                if (i < 2) {
                    QKeyEvent up(QEvent::KeyRelease, Qt::Key_C, Qt::NoModifier, QStringLiteral("c"),
                                 marked);
                    QApplication::sendEvent(target, &up);
                }
            }
            QCOMPARE(w.service.words(), std::vector<std::uint32_t>{word(0x90, 0x3C, 0x7F)});
            QTest::keyRelease(target, Qt::Key_C);
            QTRY_COMPARE(w.service.words().back(), word(0xB0, 0x7B, 0x00));
            QCOMPARE(w.service.words().size(), std::size_t(3)); // Note On, Note Off, All Notes Off
            QCOMPARE(key->picture(), normal);
            w.service.calls.clear();
        }
    }

    void onlyOneKeyIsShownPressed()
    {
        World w;
        const std::vector<QImage> before = pictures(*w.window);
        press(w.window->imgKey(20));
        QTest::keyPress(w.ui.edChannel, Qt::Key_C); // a press on another key while held
        press(w.window->imgKey(8));
        QCOMPARE(w.window->imgKey(20)->picture(), before[19]);
        QCOMPARE(w.window->imgKey(8)->picture(), w.ui.imgWhiteKeyPressed->picture());
        release(w.window->imgKey(8));
        QCOMPARE(pictures(*w.window), before);
    }

    void aReleaseWithoutAPressChangesNoPicture()
    {
        World w;
        QVERIFY(w.active);
        const std::vector<QImage> before = pictures(*w.window);
        QTest::keyRelease(w.ui.edChannel, Qt::Key_C);
        QCOMPARE(pictures(*w.window), before);
        QVERIFY(w.service.words().empty()); // no note was sounding
    }

    void theReleaseSilencesThePressChannel()
    {
        World w;
        press(w.window->imgKey(1));
        QTest::mouseClick(w.ui.udChannel->upButton(), Qt::LeftButton);
        QCOMPARE(w.window->CurrentChannel(), 2);
        release(w.window->imgKey(1));
        QCOMPARE(w.service.words(),
                 (std::vector<std::uint32_t>{word(0x90, 41, 0x7F), word(0x80, 41, 0x40),
                                             word(0xB0, 0x7B, 0x00)}));
    }

    void failuresLeaveThePressedLook()
    {
        World w;
        w.service.texts[0x1001] = "gone";
        TKeyImage *key = w.window->imgKey(20);
        const QImage normal = key->picture();
        w.service.failSend = [](const auto &) { return MMResult(0x1001); };
        press(key);
        QCOMPARE(w.errors, std::vector<std::string>{"(MIDI Output:) gone"});
        QCOMPARE(key->picture(), w.ui.imgWhiteKeyPressed->picture());
        w.service.failSend = nullptr;
        release(key);
        QCOMPARE(key->picture(), normal);

        press(key);
        w.service.failSend = [](const auto &) { return MMResult(0x1001); };
        release(key);
        QCOMPARE(w.errors.size(), std::size_t(2));
        QCOMPARE(key->picture(), w.ui.imgWhiteKeyPressed->picture()); // left unrestored
        w.service.failSend = nullptr;
    }

    void closingWhileAKeyIsHeldSilencesIt()
    {
        World w;
        QTest::mouseClick(w.ui.udChannel->upButton(), Qt::LeftButton);
        press(w.window->imgKey(20));
        w.window.reset();
        QCOMPARE(w.service.words(),
                 (std::vector<std::uint32_t>{word(0x91, 0x3C, 0x7F), word(0x81, 0x3C, 0x40),
                                             word(0xB1, 0x7B, 0x00)}));
        QCOMPARE(w.service.calls.back().what, std::string("close"));
    }

    // Another window taking over while a key is held, by the C key or the mouse: the release
    // would go to that window, so the key is released as the window loses it.
    void aHeldKeyIsReleasedWhenTheWindowIsLeft_data()
    {
        QTest::addColumn<bool>("mouse");
        QTest::newRow("C key") << false;
        QTest::newRow("mouse") << true;
    }

    void aHeldKeyIsReleasedWhenTheWindowIsLeft()
    {
        QFETCH(bool, mouse);
        World w;
        QVERIFY(w.active);
        QTest::mouseClick(w.ui.udChannel->upButton(), Qt::LeftButton); // channel 2
        const std::vector<QImage> before = pictures(*w.window);
        w.ui.edVelocity->setFocus(Qt::OtherFocusReason);
        if (mouse)
            press(w.window->imgKey(20));
        else
            QTest::keyPress(w.ui.edVelocity, Qt::Key_C);
        QCOMPARE(w.window->pressedKey(), w.window->imgKey(20));

        QWidget other;
        other.show();
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other));
        QTRY_VERIFY(w.window->pressedKey() == nullptr);
        QCOMPARE(w.service.words(),
                 (std::vector<std::uint32_t>{word(0x91, 0x3C, 0x7F), word(0x81, 0x3C, 0x40),
                                             word(0xB1, 0x7B, 0x00)}));
        QVERIFY(pictures(*w.window) == before);
        QVERIFY(w.errors.empty());
    }

    void withoutAPortTheKeyboardSendsNothing()
    {
        World w(std::vector<FakeMidiService::Device>{});
        press(w.window->imgKey(20));
        release(w.window->imgKey(20));
        QVERIFY(w.service.calls.empty());
        QVERIFY(w.errors.empty());
    }
};

QTEST_MAIN(KeyboardTest)
#include "KeyboardTest.moc"
