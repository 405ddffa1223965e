#pragma once

#include "app/desktop.h"

#include <QList>
#include <QObject>
#include <QStringList>
#include <QUrl>

namespace quorvex::test
{

// Receives what the desktop would open, through Qt's own URL handler hook
// (QDesktopServices::setUrlHandler(scheme, &catcher, "open")).
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl &url) { opened << url; }
};

// Stands in for the desktop's launcher (app/desktop.h) while it lives: what
// would open is added to opened, as through Qt's hook, and nothing opens or
// starts for real (files and folders no longer pass through Qt's hook: the
// desktop's own launcher opens them through GIO).
class LauncherCatcher final : public UrlCatcher, public Launcher
{
public:
    LauncherCatcher() { setLauncher(this); }
    ~LauncherCatcher() override { setLauncher(nullptr); }
    bool openUrl(const QUrl &url) override
    {
        opened << url;
        return true;
    }
    bool startProgram(const QString &program, const QStringList &arguments) override
    {
        started << (QStringList{program} + arguments);
        return true;
    }
    bool showInFolder(const QString &filePath) override
    {
        revealed << filePath;
        return true;
    }
    bool startApplication(const QString &desktopId, const QString &filePath) override
    {
        started << QStringList{desktopId, filePath};
        return true;
    }
    QList<QStringList> started;
    QStringList revealed;
};

} // namespace quorvex::test
