/*
 * Keeps session values by key in the user's settings, and builds the listening settings and window
 * places on top of that. Loading passes through NumberAt, so a missing, unreadable or out-of-range
 * value leaves the caller's default standing. Window places go through an event filter that lives
 * as long as its window and writes to the store when the window hides, so the store must outlive
 * the window.
 */
#include "SessionStore.h"

#include <QEvent>
#include <QSettings>
#include <QWidget>

namespace tessivar {

namespace {

QString inGroup(const QString &key)
{
    return QStringLiteral("Session/") + key;
}

// Keeps a window's place under a key each time the window is hidden.
class PlaceKeeper final : public QObject
{
public:
    // The window is the parent and so deletes the keeper with itself; nobody else has to hold it.
    PlaceKeeper(QWidget &window, SessionStore &store, QString key)
        : QObject(&window), store_(store), key_(std::move(key))
    {
        window.installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Hide && watched == parent())
            store_.SetValue(key_, static_cast<QWidget *>(watched)->saveGeometry());
        // False lets the event go on to the window, which must still handle its own hiding.
        return false;
    }

private:
    SessionStore &store_;
    QString key_;
};

} // namespace

QVariant SettingsSessionStore::Value(const QString &key) const
{
    return settings_.value(inGroup(key));
}

void SettingsSessionStore::SetValue(const QString &key, const QVariant &value)
{
    // The file is written only when something changed: a run that changes nothing leaves it
    // as it was. Read back, a number is text, so values are compared as they are written.
    const QVariant kept = settings_.value(inGroup(key));
    // A key never set counts as changed. Otherwise lists and byte arrays are compared as such and
    // the rest as text: 100 read back as "100" equals the number 100, so nothing is written.
    const bool same =
        kept.isValid() &&
        (value.typeId() == QMetaType::QStringList  ? kept.toStringList() == value.toStringList()
         : value.typeId() == QMetaType::QByteArray ? kept.toByteArray() == value.toByteArray()
                                                   : kept.toString() == value.toString());
    if (!same)
        settings_.setValue(inGroup(key), value);
}

void LoadListenSettings(const SessionStore &store, ListenSettings &s)
{
    AuditionSettings &a = s.audition;
    // A velocity starts at 1, not 0 as the note does, because MIDI takes a note-on with velocity 0
    // as a note-off.
    a.note = NumberAt<std::uint8_t>(store, QStringLiteral("Listen/Note"), 0, 127).value_or(a.note);
    a.velocity = NumberAt<std::uint8_t>(store, QStringLiteral("Listen/Velocity"), 1, 127)
                     .value_or(a.velocity);
    a.noteSeconds =
        NumberAt(store, QStringLiteral("Listen/NoteSeconds"), 0.05, 5.0).value_or(a.noteSeconds);
    a.listenSeconds = NumberAt(store, QStringLiteral("Listen/ListenSeconds"), 0.5, 10.0)
                          .value_or(a.listenSeconds);
    // Each time may be in range while the two disagree: a note of 3.0 s with 1.0 s of listening
    // gives 3.0 s of listening. This has to follow both loads.
    a.listenSeconds = std::max(a.listenSeconds, a.noteSeconds);
    // Flags are numbers from 0 to 1 cut to an integer, so 0.5 reads as false, while 2 is out of
    // range and keeps the default.
    s.everyPatch =
        NumberAt(store, QStringLiteral("Listen/EveryPatch"), 0, 1).value_or(s.everyPatch) != 0;
    s.skipSilent =
        NumberAt(store, QStringLiteral("Listen/SkipSilent"), 0, 1).value_or(s.skipSilent) != 0;
    s.skip.thresholdLufs = NumberAt(store, QStringLiteral("Listen/ThresholdLufs"), -120.0, 0.0)
                               .value_or(s.skip.thresholdLufs);
    s.skip.tries = NumberAt(store, QStringLiteral("Listen/Tries"), 1, 100).value_or(s.skip.tries);
    s.searchBudget =
        NumberAt(store, QStringLiteral("Find/Budget"), 1, 10000).value_or(s.searchBudget);
    s.searchCompare =
        NumberAt(store, QStringLiteral("Find/Compare"), 0, 1).value_or(s.searchCompare) != 0;
}

// The keys must match those in LoadListenSettings. Flags are stored as 0 or 1, since a bool read
// back as the text "true" is no number to NumberAt and would be ignored.
void SaveListenSettings(SessionStore &store, const ListenSettings &s)
{
    store.SetValue(QStringLiteral("Listen/Note"), int(s.audition.note));
    store.SetValue(QStringLiteral("Listen/Velocity"), int(s.audition.velocity));
    store.SetValue(QStringLiteral("Listen/NoteSeconds"), s.audition.noteSeconds);
    store.SetValue(QStringLiteral("Listen/ListenSeconds"), s.audition.listenSeconds);
    store.SetValue(QStringLiteral("Listen/EveryPatch"), int(s.everyPatch));
    store.SetValue(QStringLiteral("Listen/SkipSilent"), int(s.skipSilent));
    store.SetValue(QStringLiteral("Listen/ThresholdLufs"), s.skip.thresholdLufs);
    store.SetValue(QStringLiteral("Listen/Tries"), s.skip.tries);
    store.SetValue(QStringLiteral("Find/Budget"), s.searchBudget);
    store.SetValue(QStringLiteral("Find/Compare"), int(s.searchCompare));
}

bool KeepPlace(QWidget &window, SessionStore &store)
{
    // The namespace is cut off: "tessivar::TMorphFrm" has its last colon at 9, so the text from 10
    // on gives "Windows/TMorphFrm". A name without a colon stays whole, as -1 + 1 is 0. Windows of
    // one class share one place.
    const QString type = QString::fromLatin1(window.metaObject()->className());
    const QString key =
        QStringLiteral("Windows/") + type.mid(type.lastIndexOf(QLatin1Char(':')) + 1);
    const QVariant place = store.Value(key);
    const bool kept = place.isValid() && window.restoreGeometry(place.toByteArray());
    // Each call adds a keeper, so a window needs this call once.
    new PlaceKeeper(window, store, key);
    return kept;
}

} // namespace tessivar
