// Article titles and types from outside, through the naming and path rules:
// a name never holds "/" or NUL, is never "." or "..", never hides (leading
// dot) or ends in a dot or a space, fits 255 bytes with its counter and
// extension, and no path built from it leaves the chosen folder.
#include "fuzzsupport.h"

#include "app/pathhelpers.h"
#include "download/core/downloaditem.h"
#include "download/core/naming.h"

using namespace quorvex;

QUORVEX_FUZZ_INIT

namespace
{
void RequireInside(const QString &path, const QString &folder)
{
    if (path.isEmpty())
        return;
    fuzz::Require(path.startsWith(folder));
    const QString rest = path.mid(folder.size());
    fuzz::Require(!rest.contains(QLatin1Char('/')) && !rest.contains(QChar(u'\0')));
    fuzz::Require(rest != QLatin1String(".") && rest != QLatin1String(".."));
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QStringList lines = QString::fromUtf8(fuzz::Bytes(data, size)).split(QLatin1Char('\n'));
    const QString title = lines.value(0);
    const QString type = lines.value(1);

    const QString name = SafeFileName(title);
    fuzz::Require(!name.contains(QLatin1Char('/')) && !name.contains(QChar(u'\0')));
    fuzz::Require(name.toUtf8().size() <= 200);
    fuzz::Require(!name.startsWith(QLatin1Char('.')));
    fuzz::Require(!name.endsWith(QLatin1Char('.')) && !name.endsWith(QLatin1Char(' ')));
    fuzz::Require((name + QStringLiteral("[0001].") + SafeFileName(type).left(6)).toUtf8().size() <=
                  255);

    QString base;
    SplitNameAndExtension(title, &base);
    LeftAnsiBytes(title, int(size % 300));

    const QString folder = fuzz::ScratchFolder() + QLatin1Char('/');
    DownloadItem item;
    item.name = title;
    item.type = type;
    item.folder = folder;
    RequireInside(ItemFilePath(item), folder);
    RequireInside(ItemFilePathWithDot(item), folder);
    if (!name.isEmpty()) {
        for (SameName policy : {SameName::Skip, SameName::Overwrite, SameName::Rename})
            RequireInside(numberedTargetPath(folder, name, SafeFileName(type), policy), folder);
    }
    return 0;
}
