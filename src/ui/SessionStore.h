#pragma once

#include "listen/ListeningSession.h"

#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <optional>

class QSettings;
class QWidget;

namespace tessivar {

// What the program keeps of a session from one run to the next: the map in use and the
// recent ones, the channel, the velocity, the device, the audio sources, the listening
// settings and each window's place, a value a key.
class SessionStore
{
public:
    virtual ~SessionStore() = default;
    // An invalid QVariant for a key never set.
    virtual QVariant Value(const QString &key) const = 0;
    virtual void SetValue(const QString &key, const QVariant &value) = 0;
};

// For one run only: what the window uses until it is given the settings.
class MemorySessionStore final : public SessionStore
{
public:
    QVariant Value(const QString &key) const override { return values_.value(key); }
    void SetValue(const QString &key, const QVariant &value) override { values_[key] = value; }

private:
    QVariantMap values_;
};

// In the user's settings, under "Session". What cannot be written there is told once at
// start (see UserSettings), not at each change.
class SettingsSessionStore final : public SessionStore
{
public:
    explicit SettingsSessionStore(QSettings &settings) : settings_(settings) {}
    QVariant Value(const QString &key) const override;
    void SetValue(const QString &key, const QVariant &value) override;

private:
    QSettings &settings_;
};

// The number kept at key when it is one within low..high; nothing otherwise (never set, not a
// number, out of range).
template <class T>
std::optional<T> NumberAt(const SessionStore &store, const QString &key, T low, T high)
{
    const QVariant value = store.Value(key);
    bool ok = false;
    const double number = value.toDouble(&ok);
    if (!value.isValid() || !ok || number < double(low) || number > double(high))
        return std::nullopt;
    return static_cast<T>(number);
}

// The listening settings kept in store over defaults; a value out of its range is left at
// its default.
void LoadListenSettings(const SessionStore &store, ListenSettings &settings);
void SaveListenSettings(SessionStore &store, const ListenSettings &settings);

// Gives window the place and size kept for its kind of window, if any, and keeps them each
// time it is hidden (closed, or the program ending). True when a place was kept before.
bool KeepPlace(QWidget &window, SessionStore &store);

} // namespace tessivar
