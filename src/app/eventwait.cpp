#include "app/eventwait.h"

#include <QCoreApplication>
#include <QTimer>

namespace quorvex
{

void WaitForEvents(int ms)
{
    QTimer wake;
    wake.setSingleShot(true);
    wake.start(ms > 0 ? ms : 1);
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

void YieldToEvents()
{
    QCoreApplication::processEvents();
}

} // namespace quorvex
