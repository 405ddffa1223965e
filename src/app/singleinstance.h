#pragma once

#include <QObject>
#include <QString>

class QLocalServer;

namespace quorvex
{

// One running copy per user. The first start listens on a local socket in
// a folder of the user's alone; a later start finds it, asks it to show its
// windows and ends, so two copies never share the settings and the browser
// profile. A socket left behind by a copy that crashed is taken over. Only a
// listener of the same user counts as the running copy: what another user
// could put in the way never holds a start back.
class SingleInstance : public QObject
{
    Q_OBJECT
public:
    explicit SingleInstance(const QString &socketPath = DefaultSocketPath(),
                            QObject *parent = nullptr);
    ~SingleInstance() override;

    // True when this process is the one copy (it listens from now on); false
    // when a running copy took the request to show its windows. When the
    // socket cannot be made safely (no path, a folder others may write to,
    // another user's listener) the start goes on alone (true).
    bool claim();

    // "<folder>/tessavane.socket" in the first folder that is the user's
    // alone (owned by the user, no access for others): the runtime folder
    // (XDG_RUNTIME_DIR), else "tessavane-instance" in the cache folder, else
    // "tessavane-<uid>" in the temporary folder; the last two are made when
    // missing. Empty when none is.
    static QString DefaultSocketPath();

signals:
    // Another start asked this copy to show its windows.
    void activationRequested();

private:
    QString m_socketPath;
    QLocalServer *m_server = nullptr;

    enum class Listener { None, RunningCopy, Stranger };
    Listener askRunningCopy();
    void onNewConnection();
};

} // namespace quorvex
