#pragma once

#include <QObject>
#include <QString>

class QLocalServer;

namespace quorvex
{

// One running copy per user. The first start listens on a local socket in
// the user's runtime folder; a later start finds it, asks it to show its
// windows and ends, so two copies never share the settings and the browser
// profile. A socket left behind by a copy that crashed is taken over.
class SingleInstance : public QObject
{
    Q_OBJECT
public:
    explicit SingleInstance(const QString &socketPath = DefaultSocketPath(),
                            QObject *parent = nullptr);
    ~SingleInstance() override;

    // True when this process is the one copy (it listens from now on); false
    // when a running copy took the request to show its windows. When
    // the socket cannot be made at all the start goes on alone (true).
    bool claim();

    // "<runtime folder>/tessavane.socket"; the runtime folder belongs to the
    // user alone (XDG_RUNTIME_DIR), else the temporary folder with the user's
    // name in the socket's.
    static QString DefaultSocketPath();

signals:
    // Another start asked this copy to show its windows.
    void activationRequested();

private:
    QString m_socketPath;
    QLocalServer *m_server = nullptr;

    bool askRunningCopy();
    void onNewConnection();
};

} // namespace quorvex
