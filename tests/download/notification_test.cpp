// The desktop notification at the end of a download batch, sent to a
// notification service this test registers on a private session bus (the
// program runs under dbus-run-session).
#include "app/preferences.h"
#include "download/core/downloadqueue.h"
#include "download/window/ffiledownload.h"
#include "enginetest.h"
#include "support/tinyproxy.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QPushButton>
#include <QTest>
#include <QVariantMap>

namespace quorvex::test
{

namespace
{
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");

// What a desktop's notification service does with Notify, recorded.
class NotificationService : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Call {
        QString app;
        QString summary;
        QStringList actions;
    };
    QList<Call> calls;

public slots:
    uint Notify(const QString &app, uint, const QString &, const QString &summary, const QString &,
                const QStringList &actions, const QVariantMap &, int)
    {
        calls.append({app, summary, actions});
        return uint(calls.size());
    }
    QStringList GetCapabilities() { return {QStringLiteral("actions"), QStringLiteral("body")}; }
};

// The service on a connection of its own, as another program would hold it.
class ServiceOnTheBus
{
public:
    ServiceOnTheBus()
        : bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus,
                                            QStringLiteral("notification-service")))
    {
        registered = bus.isConnected() && bus.registerService(kService) &&
                     bus.registerObject(kPath, &service, QDBusConnection::ExportAllSlots);
    }
    ~ServiceOnTheBus()
    {
        bus.unregisterObject(kPath);
        bus.unregisterService(kService);
        QDBusConnection::disconnectFromBus(QStringLiteral("notification-service"));
    }
    // The user clicks notification id.
    void click(uint id)
    {
        QDBusMessage signal =
            QDBusMessage::createSignal(kPath, kService, QStringLiteral("ActionInvoked"));
        signal << id << QStringLiteral("default");
        bus.send(signal);
    }

    NotificationService service;
    QDBusConnection bus;
    bool registered = false;
};
} // namespace

class Notification : public EngineTest
{
};

TEST_F(Notification, OnceForEachFinishedBatchAndNotAtAllWhenSwitchedOff)
{
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected())
        << "run under dbus-run-session: no session bus";
    ServiceOnTheBus desktop;
    ASSERT_TRUE(desktop.registered);

    fFileDownload *w = open(2);
    add(site->url(QStringLiteral("/files/one")), QStringLiteral("One"));
    add(site->url(QStringLiteral("/page/wall")), QStringLiteral("Wall"));
    add(QStringLiteral("http://127.0.0.1:%1/gone.pdf").arg(ClosedPort()), QStringLiteral("Gone"));
    ASSERT_TRUE(runAll());
    ASSERT_TRUE(WaitFor([&] { return !desktop.service.calls.isEmpty(); }, 5000));
    // A web page is no success.
    EXPECT_EQ(desktop.service.calls.first().summary, QStringLiteral("下载完成：1个成功，2个失败"));
    EXPECT_EQ(desktop.service.calls.first().app, QStringLiteral("Tessavane"));
    EXPECT_TRUE(desktop.service.calls.first().actions.contains(QStringLiteral("default")));

    // The finished list stays finished: no second notice for it.
    for (int i = 0; i < 5; ++i)
        queue()->onSupervisionTimer();
    QTest::qWait(200);
    EXPECT_EQ(desktop.service.calls.size(), 1);

    // A click on it shows the download window.
    w->hide();
    desktop.click(1);
    EXPECT_TRUE(WaitFor([&] { return w->isVisible(); }, 5000));

    // A second batch, a second notice.
    add(site->url(QStringLiteral("/files/two")), QStringLiteral("Two"));
    ASSERT_TRUE(runAll());
    ASSERT_TRUE(WaitFor([&] { return desktop.service.calls.size() == 2; }, 5000));
    EXPECT_EQ(desktop.service.calls.last().summary, QStringLiteral("下载完成：2个成功，2个失败"));

    // Switched off in the options: nothing.
    preferences().setNotifyWhenDone(false);
    add(site->url(QStringLiteral("/files/three")), QStringLiteral("Three"));
    ASSERT_TRUE(runAll());
    QTest::qWait(300);
    EXPECT_EQ(desktop.service.calls.size(), 2);
}

// Without a notification service the batch ends as ever, and nothing waits.
TEST_F(Notification, NoServiceBlocksNothing)
{
    open(2);
    add(site->url(QStringLiteral("/files/one")), QStringLiteral("One"));
    ASSERT_TRUE(runAll());
    EXPECT_EQ(row(0).state, ItemState::Done);
}

} // namespace quorvex::test

#include "notification_test.moc"
