#pragma once

#include "listen/ListeningSession.h"

#include <QObject>
#include <string>

class QTimer;

namespace tessivar {

// Runs the listening session on the window's thread: polls it every 10 ms and tells what was
// heard, how a search moves, and what failed, as signals. The windows only connect to it and
// call the session.
class TListening : public QObject
{
    Q_OBJECT
public:
    TListening(PatchSession &patches, IInstrument &instrument, QObject *parent = nullptr);

    ListeningSession &session() { return session_; }
    const ListeningSession &session() const { return session_; }

    // Polls the session once, as the timer does.
    void Step();

signals:
    // An audition, or a pass that skips silent patches, ended with this.
    void heard(const ListeningSession::Heard &heard);
    // A search pass moved on; ended when it ended, reached when it spent its budget.
    void searchMoved(bool ended, bool reached);
    // The job under way failed and ended, saying why.
    void failed(ListeningSession::Heard::Job job, const std::string &message);
    // The sources chosen last were there again and are connected.
    void sourcesReconnected();

private:
    ListeningSession session_;
    QTimer *timer_;
    bool stepping_ = false; // Step() is under way (an error box it leads to runs events)
};

} // namespace tessivar
