/*
 * Holds the process-wide Dialogs implementation behind dialogs() and setDialogs(). It starts as a
 * silent one, so code that runs before anything is installed shows nothing and gets No or cancel.
 * ShowMessage and AskYesNo forward to whichever implementation is installed, with the application
 * title as the caption.
 */
#include "app/dialogs.h"

#include "app/appconfig.h"

namespace quorvex
{

namespace
{
class SilentDialogs final : public Dialogs
{
public:
    void message(const QString &, MessageIcon, const QString &) override {}
    bool question(const QString &, const QString &) override { return false; }
    QString input(const QString &, const QString &, const QString &, bool *ok) override
    {
        // ok may be null; a non-null one is set to false, as for a cancelled box.
        if (ok)
            *ok = false;
        return {};
    }
    QString existingDirectory(const QString &, const QString &) override { return {}; }
    QString openFileName(const QString &, const QString &, const QString &) override { return {}; }
    QString saveFileName(const QString &, const QString &, const QString &, QString *) override
    {
        return {};
    }
};

SilentDialogs g_silent;
Dialogs *g_current = &g_silent;
} // namespace

Dialogs &dialogs()
{
    return *g_current;
}

void setDialogs(Dialogs *d)
{
    g_current = d ? d : &g_silent;
}

void ShowMessage(const QString &text, MessageIcon icon)
{
    dialogs().message(text, icon, kAppTitle);
}

bool AskYesNo(const QString &text)
{
    return dialogs().question(text, kAppTitle);
}

} // namespace quorvex
