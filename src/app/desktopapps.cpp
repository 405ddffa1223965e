// GIO's headers come first, before any Qt header: they name a struct member
// "signals", which Qt's keyword macro would turn into "public".
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include "app/desktopapps.h"

#include <QByteArray>
#include <QFile>

#include <memory>

namespace quorvex::desktopapps
{

namespace
{
struct ObjectUnref {
    void operator()(gpointer object) const
    {
        if (object)
            g_object_unref(object);
    }
};
using AppInfo = std::unique_ptr<GAppInfo, ObjectUnref>;
using File = std::unique_ptr<GFile, ObjectUnref>;
using FileInfo = std::unique_ptr<GFileInfo, ObjectUnref>;

// An entry with Hidden=true counts as deleted (Desktop Entry rules), but
// GIO's default lookup returns it all the same.
bool Usable(GAppInfo *app)
{
    return app && !(G_IS_DESKTOP_APP_INFO(app) &&
                    g_desktop_app_info_get_is_hidden(G_DESKTOP_APP_INFO(app)));
}

AppInfo ApplicationForType(const QByteArray &contentType)
{
    if (contentType.isEmpty())
        return {};
    AppInfo chosen(g_app_info_get_default_for_type(contentType.constData(), FALSE));
    if (Usable(chosen.get()))
        return chosen;
    // A deleted default: the associated applications, in GIO's order (these
    // come through g_desktop_app_info_new, which leaves deleted ones out).
    chosen.reset();
    GList *recommended = g_app_info_get_recommended_for_type(contentType.constData());
    for (GList *l = recommended; l && !chosen; l = l->next) {
        if (Usable(G_APP_INFO(l->data)))
            chosen.reset(G_APP_INFO(g_object_ref(l->data)));
    }
    g_list_free_full(recommended, g_object_unref);
    return chosen;
}

File LocalFile(const QString &filePath)
{
    return File(g_file_new_for_path(QFile::encodeName(filePath).constData()));
}

bool LaunchOn(GAppInfo *app, const QString &filePath)
{
    File file = LocalFile(filePath);
    GList *files = g_list_append(nullptr, file.get());
    GError *error = nullptr;
    const bool started = g_app_info_launch(app, files, nullptr, &error);
    g_list_free(files);
    if (error)
        g_error_free(error);
    return started;
}
} // namespace

QString ApplicationFor(const QString &contentType)
{
    const AppInfo app = ApplicationForType(contentType.toUtf8());
    const char *id = app ? g_app_info_get_id(app.get()) : nullptr;
    return id ? QString::fromUtf8(id) : QString();
}

QString ContentTypeOf(const QString &filePath)
{
    if (filePath.isEmpty())
        return {};
    File file = LocalFile(filePath);
    FileInfo info(g_file_query_info(file.get(), G_FILE_ATTRIBUTE_STANDARD_CONTENT_TYPE,
                                    G_FILE_QUERY_INFO_NONE, nullptr, nullptr));
    const char *type = info ? g_file_info_get_content_type(info.get()) : nullptr;
    return type ? QString::fromUtf8(type) : QString();
}

bool Launch(const QString &desktopId, const QString &filePath)
{
    // g_desktop_app_info_new gives nothing for a deleted entry.
    GDesktopAppInfo *entry = g_desktop_app_info_new(desktopId.toUtf8().constData());
    AppInfo app(entry ? G_APP_INFO(entry) : nullptr);
    return Usable(app.get()) && LaunchOn(app.get(), filePath);
}

bool OpenFile(const QString &filePath)
{
    const AppInfo app = ApplicationForType(ContentTypeOf(filePath).toUtf8());
    return app && LaunchOn(app.get(), filePath);
}

} // namespace quorvex::desktopapps
