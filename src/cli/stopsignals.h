#pragma once

#include <QObject>

class QSocketNotifier;

namespace quorvex
{

// SIGINT and SIGTERM as a Qt signal on the event loop. The first one asks
// for a clean stop; a second one ends the process at once.
class StopSignals : public QObject
{
    Q_OBJECT
public:
    explicit StopSignals(QObject *parent = nullptr);
    ~StopSignals() override;

signals:
    void stopRequested();

private:
    static void onSignal(int number);

    QSocketNotifier *m_notifier = nullptr;
};

} // namespace quorvex
