#pragma once

#include <QObject>
#include <QString>

namespace quorvex
{

// Desktop notifications over D-Bus (org.freedesktop.Notifications). Sending
// never waits: without a session bus or a notification service nothing
// happens. A click on a notification this object sent is reported.
class DesktopNotifier : public QObject
{
    Q_OBJECT
public:
    explicit DesktopNotifier(QObject *parent = nullptr);

    void notify(const QString &summary, const QString &body = QString());

signals:
    // The user clicked one of this object's notifications.
    void activated();

private slots:
    void onActionInvoked(uint id, const QString &action);
    void onNotificationClosed(uint id, uint reason);

private:
    QList<uint> m_sent; // ids the service gave, while they are shown
};

} // namespace quorvex
