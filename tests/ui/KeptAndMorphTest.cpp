// Keeping patches by name, sending them back, and morphing and crossing two patches, through
// the main window and the windows it opens.

#include "World.h"
#include "patch/KeptPatches.h"
#include "patch/Morph.h"
#include "ui/KeptPatchesWindow.h"
#include "ui/MorphWindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QSlider>
#include <QTreeWidget>
#include <QtTest>
#include <deque>

using namespace tessivar;
using namespace tessivar::testing;

namespace {

// A window whose name prompt answers from a list, and whose kept patches live in its folder.
struct KeepingWorld : World
{
    KeepingWorld()
    {
        window->setKeptPatches(kept);
        dialogs.askName = [this](QWidget *, const QString &proposed) -> std::optional<QString> {
            proposals.push_back(proposed);
            if (answers.empty())
                return std::nullopt;
            QString answer = answers.front();
            answers.pop_front();
            return answer;
        };
        dialogs.confirm = [](QWidget *, const QString &) { return true; };
        dialogs.openFolder = [this](const QString &folder) { opened.push_back(folder); };
    }
    ParameterValues held() const
    {
        return HeldValues(session.currentValues(), 0, parameters.parameterList());
    }
    ParameterValues valuesAt(std::size_t place) const
    {
        return ValuesOf(session.history().At(place), parameters.parameterList());
    }

    KeptPatches kept{dir.file("kept")};
    std::deque<QString> answers;
    QStringList proposals, opened;
};

} // namespace

class KeptAndMorphTest : public QObject
{
    Q_OBJECT
private slots:
    // Ctrl+K keeps the current patch under the name given (a name that cannot be kept is told
    // and asked again); the window of kept patches sends one back, renames and deletes it.
    void keptPatchesAreKeptSentRenamedAndDeleted()
    {
        KeepingWorld w;
        QVERIFY(w.active);
        QTest::mouseClick(w.ui.btnRandomize, Qt::LeftButton);
        const std::vector<std::uint32_t> first = w.service.words();
        w.answers = {QStringLiteral("Pad/1"), QStringLiteral("Bright")};
        QTest::keyClick(w.window.get(), Qt::Key_K, Qt::ControlModifier);
        QCOMPARE(w.proposals, (QStringList{QStringLiteral("tessivar 1"), QStringLiteral("Pad/1")}));
        QCOMPARE(w.errors,
                 std::vector<std::string>{"A kept patch's name cannot hold the character /"});
        QVERIFY(QFileInfo::exists(QString::fromStdString(w.dir.file("kept/tessivar/Bright.mid"))));

        QTest::mouseClick(w.ui.btnRandomize, Qt::LeftButton);
        part<QAction>(*w.window, "actKeptPatches")->trigger();
        TKeptPatchesFrm *kept = w.window->keptPatchesWindow();
        QVERIFY(kept != nullptr && kept->isVisible());
        auto *list = part<QTreeWidget>(*kept, "twKept");
        QCOMPARE(list->topLevelItemCount(), 1);
        QCOMPARE(list->topLevelItem(0)->text(0), QStringLiteral("Bright"));
        QCOMPARE(list->topLevelItem(0)->text(1), QStringLiteral("tessivar"));

        w.service.calls.clear();
        QTest::mouseClick(part<QPushButton>(*kept, "btnSend"), Qt::LeftButton);
        QCOMPARE(w.service.words(), first); // byte for byte as the patch first went out
        QCOMPARE(w.session.history().size(), std::size_t(3));

        // Typed with a combining accent, kept in the composed form every disk reads alike.
        w.answers = {QString::fromUtf8("Warm cafe\xCC\x81")};
        QTest::mouseClick(part<QPushButton>(*kept, "btnRename"), Qt::LeftButton);
        QCOMPARE(list->topLevelItem(0)->text(0), QString::fromUtf8("Warm caf\xC3\xA9"));
        QCOMPARE(w.kept.List().front().name, std::string("Warm caf\xC3\xA9"));
        QTest::mouseClick(part<QPushButton>(*kept, "btnOpenFolder"), Qt::LeftButton);
        QCOMPARE(w.opened, QStringList{QString::fromStdString(w.dir.file("kept/tessivar"))});
        QTest::mouseClick(part<QPushButton>(*kept, "btnDelete"), Qt::LeftButton);
        QCOMPARE(list->topLevelItemCount(), 0);
        QVERIFY(w.kept.List().empty());
        QCOMPARE(w.errors.size(), std::size_t(1));
    }

    // The slider, by keyboard, goes from A (the patch before) to B (the current one) and
    // back, each end exact; Cross and Enter in History add to the history; a position is
    // kept.
    void aMorphMovesBetweenTwoPatchesAndCrosses()
    {
        KeepingWorld w;
        QVERIFY(w.active);
        QTest::mouseClick(w.ui.btnRandomize, Qt::LeftButton);
        QTest::mouseClick(w.ui.btnRandomize, Qt::LeftButton);
        part<QAction>(*w.window, "actMorph")->trigger();
        TMorphFrm *morph = w.window->morphWindow();
        QVERIFY(morph != nullptr && morph->isVisible());
        QVERIFY(QTest::qWaitForWindowActive(morph));
        auto *slider = part<QSlider>(*morph, "slPosition");
        slider->setFocus();

        w.service.calls.clear();
        QTest::keyClick(slider, Qt::Key_Right);
        QCOMPARE(slider->value(), 1);
        QCOMPARE(part<QLabel>(*morph, "lblPosition")->text(), QStringLiteral("1 %"));
        const std::size_t firstStep = w.service.words().size();
        QVERIFY(firstStep > 0);
        QTest::keyClick(slider, Qt::Key_End);
        QCOMPARE(w.held(), w.valuesAt(1));
        QTest::keyClick(slider, Qt::Key_Home);
        QCOMPARE(w.held(), w.valuesAt(0));
        QCOMPARE(w.session.history().size(), std::size_t(2)); // positions stay out of it

        QTest::keyClick(slider, Qt::Key_PageUp);
        QCOMPARE(slider->value(), 10);
        QTest::mouseClick(part<QPushButton>(*morph, "btnEnter"), Qt::LeftButton);
        QCOMPARE(w.session.history().size(), std::size_t(3));
        QCOMPARE(w.session.history().Current().origin, PatchOrigin::Morph);
        QCOMPARE(w.valuesAt(2), w.held());

        w.answers = {QStringLiteral("Between")};
        QTest::mouseClick(part<QPushButton>(*morph, "btnKeep"), Qt::LeftButton);
        QCOMPARE(w.kept.List().size(), std::size_t(1));

        QTest::mouseClick(part<QPushButton>(*morph, "btnCross"), Qt::LeftButton);
        QCOMPARE(w.session.history().size(), std::size_t(4));
        QCOMPARE(w.session.history().Current().origin, PatchOrigin::Cross);
        // The window lists what entered the history and the kept patch.
        auto *a = part<QComboBox>(*morph, "cbA");
        QCOMPARE(a->count(), 5);
        QCOMPARE(a->itemText(0), QStringLiteral("History 4: Cross, tessivar (now)")); // its map
        QCOMPARE(a->itemText(4), QStringLiteral("Kept: Between (tessivar)"));
        QVERIFY(w.errors.empty());
    }
};

QTEST_MAIN(KeptAndMorphTest)
#include "KeptAndMorphTest.moc"
