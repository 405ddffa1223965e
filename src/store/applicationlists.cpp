/*
 * Keeps one application-wide list store, created on demand by StartApplicationLists and parented
 * to the application object, and tracked by a guarded pointer that turns null once the store is
 * deleted.
 */
#include "store/applicationlists.h"

#include "app/appfolder.h"
#include "app/preferences.h"
#include "store/liststore.h"

#include <QCoreApplication>
#include <QPointer>

namespace quorvex
{

namespace
{
QPointer<ListStore> g_store;
} // namespace

ListStore *ApplicationLists()
{
    return g_store;
}

QString StartApplicationLists(bool evenWhenOff)
{
    if (g_store || (!evenWhenOff && !preferences().restoreLists()))
        return QString();
    g_store = new ListStore(AppFile(QStringLiteral("lists.sqlite")), QCoreApplication::instance());
    g_store->setObjectName(QStringLiteral("applicationLists"));
    g_store->open();
    return g_store->takeOpenNotice();
}

void EndApplicationLists()
{
    delete g_store.data();
}

} // namespace quorvex
