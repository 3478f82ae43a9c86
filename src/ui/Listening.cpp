/*
 * A 10 ms timer drives Step(), which reconnects sources, polls the session once and passes on what
 * the poll returned or threw as a signal.
 */
#include "Listening.h"

#include <QScopeGuard>
#include <QTimer>
#include <exception>

namespace tessivar {

TListening::TListening(PatchSession &patches, IInstrument &instrument, QObject *parent)
    : QObject(parent), session_(patches, instrument), timer_(new QTimer(this))
{
    timer_->setInterval(10);
    connect(timer_, &QTimer::timeout, this, &TListening::Step);
    timer_->start();
}

void TListening::Step()
{
    if (stepping_)
        return;
    stepping_ = true;
    // Clears the flag on the early returns too; left set, it would turn every later tick away.
    const auto done = qScopeGuard([this] { stepping_ = false; });
    if (session_.ReconnectSources())
        emit sourcesReconnected();
    using Job = ListeningSession::Heard::Job;
    // Read before Poll(): a job that throws has ended by the time the handler runs, and failed()
    // still has to name it.
    const Job job = session_.JobUnderWay();
    std::optional<ListeningSession::Heard> heard;
    try {
        heard = session_.Poll();
    } catch (const std::exception &e) {
        emit failed(job, e.what());
        return;
    }
    if (!heard)
        return;
    if (heard->job == Job::Search)
        emit searchMoved(heard->ended, heard->reached);
    else
        emit this->heard(*heard);
}

} // namespace tessivar
