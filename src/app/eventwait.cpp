#include "app/eventwait.h"

#include <QCoreApplication>
#include <QTimer>

namespace quorvex
{

void WaitForEvents(int ms)
{
    QTimer wake;
    wake.setSingleShot(true);
    // A coarse timer may wake a few milliseconds off; the waits end on time.
    wake.setTimerType(Qt::PreciseTimer);
    wake.start(ms > 0 ? ms : 1);
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

void YieldToEvents()
{
    QCoreApplication::processEvents();
}

} // namespace quorvex
