/*
 * Sends desktop notifications through the session bus's notification service and turns a click on
 * one of them into the activated signal. notify calls Notify without waiting and, once the service
 * replies, records the id it assigned in m_sent. The constructor subscribes to the service's
 * ActionInvoked and NotificationClosed signals; the first is checked against m_sent, the second
 * removes the id from it. A click on a notification whose id is not in m_sent, such as another
 * program's, emits nothing.
 */
#include "app/desktopnotifier.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

namespace quorvex
{

namespace
{
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
// The action a click on the notification's body invokes.
const QString kDefaultAction = QStringLiteral("default");
} // namespace

DesktopNotifier::DesktopNotifier(QObject *parent) : QObject(parent)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    bus.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                SLOT(onActionInvoked(uint, QString)));
    bus.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                SLOT(onNotificationClosed(uint, uint)));
}

void DesktopNotifier::notify(const QString &summary, const QString &body)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    QDBusMessage call =
        QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    // Notify's arguments in the specification's order: application name, replaces-id 0 (a new
    // notification), icon, summary, body, actions as key/label pairs, hints naming the desktop
    // entry, and expire timeout -1 (the server chooses).
    call << QStringLiteral("Tessavane") << uint(0) << QStringLiteral("org.quorvex.Tessavane")
         << summary << body << QStringList{kDefaultAction, QStringLiteral("显示下载窗口")}
         << QVariantMap{{QStringLiteral("desktop-entry"), QStringLiteral("org.quorvex.Tessavane")}}
         << int(-1);
    // Asynchronous: a service that is missing or slow never holds the window.
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
        const QDBusPendingReply<uint> reply = *w;
        if (!reply.isError())
            m_sent.append(reply.value());
        w->deleteLater();
    });
}

void DesktopNotifier::onActionInvoked(uint id, const QString &action)
{
    // Only the body click, whose action key is "default", counts.
    if (m_sent.contains(id) && action == kDefaultAction)
        emit activated();
}

void DesktopNotifier::onNotificationClosed(uint id, uint)
{
    m_sent.removeAll(id);
}

} // namespace quorvex
