/*
 * Judges a file's type from its bytes, derives an extension from a Content-Type header, and
 * renames downloaded files whose bytes disagree with their row. detectFileType tries a table of
 * leading-byte signatures first. It then checks for a tag in the last 128 bytes, HTML markers in
 * the head, and a set of keys in small files. ExtensionForContentType, AnswerFileType and
 * CorrectFileType pass their result through DesktopSafeType, so a runnable type becomes "bin".
 * CorrectFileType joins detection and naming: it judges the file on disk, renames it to a free
 * name and updates the row.
 */
#include "download/core/contenttype.h"

#include "app/pathhelpers.h"
#include "download/core/downloadlist.h"
#include "download/core/failurereason.h"
#include "download/core/naming.h"
#include "web/curltransfer.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QStringList>

#include <vector>

namespace quorvex
{

namespace
{
// The head read is one byte longer than this, so offsets 0 to 10240 can be compared.
constexpr qint64 kHeadBytes = 10240;
constexpr qint64 kTailBytes = 128;
constexpr qint64 kWebPageLimit = 200 * 1024;  // only smaller files are searched for a page
constexpr qint64 kDescriptorLimit = 3 * 1024; // only smaller files are read whole

struct Signature {
    const char *word;       // nullptr: compound document, told apart below
    std::vector<int> bytes; // -1: not compared
};

const std::vector<Signature> &signatures()
{
    // Entries are tried in order and the first full match wins, so order settles between entries
    // that share leading bytes. The search also stops at the first entry longer than the head.
    static const std::vector<Signature> table = {
        {"pdf", {0x25, 0x50, 0x44, 0x46}},
        {"caj", {0xC8, 0x00, 0x00, 0x00}},
        {"kdh", {0x43, 0x41, 0x4A, 0x00}},
        {"kdh", {0x4B, 0x44, 0x48, 0x20}},
        {"nh", {0x48, 0x4E, 0x00, 0x00}},
        {"tif", {0x49, 0x49, 0x2A, 0x00}},
        {"rtf", {0x7B, 0x5C, 0x72, 0x74, 0x66}},
        {"exe", {0x4D, 0x5A}},
        {"rar", {0x52, 0x61, 0x72, 0x21}},
        {"zip", {0x50, 0x4B, 0x03, 0x04, 0x14, 0x00, 0x00, 0x00, 0x08}},
        {"docx", {0x50, 0x4B, 0x03, 0x04, 0x14, 0x00, 0x06, 0x00, 0x08, 0x00}},
        {"swf", {0x43, 0x57, 0x53, 0x06}},
        {"rm", {0x2E, 0x52, 0x4D, 0x46}},
        {"wma", {0x30, 0x26, 0xB2, 0x75, 0x8E}},
        {"mp3", {0x49, 0x44, 0x33, 0x03}},
        {"png", {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A}},
        {"gif", {0x47, 0x49, 0x46, 0x38, 0x39, 0x61}},
        {"jpg",
         {0xFF, 0xD8, 0xFF, 0xE1, -1, -1, 0x45, 0x78, 0x69, 0x66, -1, -1, 0x4D, 0x4D, 0x00, 0x2A}},
        {"jpg", {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 0x4A, 0x46, 0x49, 0x46}},
        {nullptr, {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1}},
    };
    return table;
}

// The caller must keep every compared offset inside buffer; detectFileType checks that index 515
// exists before comparing at offset 512.
bool matches(const QByteArray &buffer, qsizetype offset, std::initializer_list<int> bytes)
{
    for (const int b : bytes) {
        if (static_cast<unsigned char>(buffer.at(offset)) != b)
            return false;
        ++offset;
    }
    return true;
}

// Outcome of the signature table: a type word, a compound document still to
// be told apart, nothing matched, or a signature that reached past the head.
enum class Match { Word, Unknown, Ended };
} // namespace

QString detectFileType(const QString &filePath)
{
    // Only regular files: a pipe or device would block or never end.
    if (!FileExists(filePath) || !QFileInfo(filePath).isFile())
        return {};
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    qint64 size = file.size();

    // The head buffer holds offsets 0 to N; past the end of a short file the
    // entry at N is a zero byte.
    QByteArray head = file.read(size > kHeadBytes ? kHeadBytes + 1 : size);
    // A short read is either an error, which gives empty, or a file that shrank, whose new length
    // is then used.
    if (head.size() < qMin(size, kHeadBytes + 1)) {
        if (file.error() != QFileDevice::NoError)
            return {};
        size = head.size(); // shrank while we read
    }
    // A 100-byte file gives a 100-byte read plus the zero, so last is 100. A 20000-byte file gives
    // a 10241-byte read and no zero, so last is 10240.
    if (size <= kHeadBytes)
        head.append('\0');
    const qsizetype last = head.size() - 1;

    QString type;
    Match outcome = Match::Unknown;
    for (const Signature &sig : signatures()) {
        // An entry whose last index lies past the head ends the search with no type. A 3-byte file
        // has last 3, so unless a four-byte entry matched first, the five-byte "rtf" entry stops
        // the loop and the tail, HTML and key checks are all skipped.
        if (static_cast<qsizetype>(sig.bytes.size()) - 1 > last) {
            outcome = Match::Ended;
            break;
        }
        bool same = true;
        for (size_t i = 0; same && i < sig.bytes.size(); ++i)
            same = sig.bytes[i] < 0 || static_cast<unsigned char>(head.at(i)) == sig.bytes[i];
        if (!same)
            continue;
        if (sig.word) {
            type = QString::fromLatin1(sig.word);
            outcome = Match::Word;
            break;
        }
        // Compound document: the stream in the first sector tells.
        if (last < 515) {
            outcome = Match::Ended;
            break;
        }
        if (matches(head, 512, {0xEC, 0xA5, 0xC1, 0x00}))
            type = QStringLiteral("doc");
        else if (matches(head, 512, {0x09, 0x08, 0x10, 0x00}))
            type = QStringLiteral("xls");
        else if (static_cast<unsigned char>(head.at(515)) == 0xF0)
            type = QStringLiteral("ppt");
        // An unrecognised compound document is Unknown, not Ended, so the later checks still run.
        outcome = type.isEmpty() ? Match::Unknown : Match::Word;
        break;
    }
    if (outcome == Match::Ended)
        return {};

    // Reached only with no signature match or with an unrecognised compound document; files of 128
    // bytes or fewer skip the tail check.
    if (type.isEmpty() && size > kTailBytes) {
        // An ID3 version 1 tag sits in the last 128 bytes of an MP3 file.
        if (file.seek(size - kTailBytes) && file.read(3) == "TAG")
            type = QStringLiteral("mp3");
    }
    // Only the lowercased head, at most 10241 bytes, is searched. It needs an html tag marker and
    // also one of title, head or body.
    if (type.isEmpty() && size < kWebPageLimit) {
        const QByteArray text = head.toLower();
        if ((text.contains("<html ") || text.contains("html>")) &&
            (text.contains("<title>") || text.contains("<head>") || text.contains("<body>")))
            type = QStringLiteral("htm");
    }
    // The seek back is needed because the head read and the tail check moved the position. Every
    // key in the list must appear.
    if (type.isEmpty() && size < kDescriptorLimit && file.seek(0)) {
        const QByteArray text = file.read(kDescriptorLimit).toLower();
        static const char *const keys[] = {
            "a1=", "[target]", "a2=", "b1=", "b2=", "c1=", "c2=", "d1=", "d2=", "doctype="};
        bool all = true;
        for (const char *key : keys)
            all = all && text.contains(key);
        if (all)
            type = QStringLiteral("caa");
    }
    return type.toLower();
}

QString ExtensionForContentType(const QString &text)
{
    // Per main type, subtypes and their extension; "*" stands for the subtype
    // itself.
    struct Row {
        QStringList subtypes;
        QString candidate;
    };
    static const QHash<QString, std::vector<Row>> table = {
        {QStringLiteral("application"),
         {
             {{QStringLiteral("octet-stream")}, QString()},
             {{QStringLiteral("x-shockwave-flash")}, QStringLiteral("swf")},
             {{QStringLiteral("x-javascript")}, QStringLiteral("js")},
             {{QStringLiteral("vnd.rn-realmedia")}, QStringLiteral("rm")},
             {{QStringLiteral("vnd.ms-wpl")}, QStringLiteral("wpl")},
             {{QStringLiteral("kdh")}, QStringLiteral("kdh")},
             {{QStringLiteral("caj")}, QStringLiteral("caj")},
             {{QStringLiteral("pdf")}, QStringLiteral("pdf")},
             {{QStringLiteral("caa")}, QStringLiteral("caa")},
             {{QStringLiteral("nh")}, QStringLiteral("nh")},
             {{QStringLiteral("vnd.ms-works")}, QStringLiteral("wps")},
             {{QStringLiteral("ppt"), QStringLiteral("vnd.ms-powerpoint")}, QStringLiteral("ppt")},
             {{QStringLiteral("doc"), QStringLiteral("msword")}, QStringLiteral("doc")},
             {{QStringLiteral("docx"),
               QStringLiteral("vnd.openxmlformats-officedocument.wordprocessingml.document")},
              QStringLiteral("docx")},
             {{QStringLiteral("rtf")}, QStringLiteral("rtf")},
             {{QStringLiteral("xls"), QStringLiteral("vnd.ms-excel"), QStringLiteral("x-excel")},
              QStringLiteral("xls")},
             {{QStringLiteral("xlsx"),
               QStringLiteral("vnd.openxmlformats-officedocument.spreadsheetml.sheet")},
              QStringLiteral("xlsx")},
             {{QStringLiteral("pptx"),
               QStringLiteral("vnd.openxmlformats-officedocument.presentationml.presentation")},
              QStringLiteral("pptx")},
             {{QStringLiteral("pps")}, QStringLiteral("pps")},
             {{QStringLiteral("ppsx"),
               QStringLiteral("vnd.openxmlformats-officedocument.presentationml.slideshow")},
              QStringLiteral("ppsx")},
             {{QStringLiteral("dll"), QStringLiteral("x-msdownload")}, QStringLiteral("dll")},
             {{QStringLiteral("tar"), QStringLiteral("x-tar")}, QStringLiteral("tar")},
             {{QStringLiteral("tgz"), QStringLiteral("x-compressed")}, QStringLiteral("tgz")},
             {{QStringLiteral("zip"), QStringLiteral("x-zip-compressed")}, QStringLiteral("zip")},
             {{QStringLiteral("z"), QStringLiteral("x-compress")}, QStringLiteral("z")},
         }},
        {QStringLiteral("text"),
         {
             {{QStringLiteral("html"), QStringLiteral("txt"), QStringLiteral("htm"),
               QStringLiteral("xml"), QStringLiteral("css")},
              QStringLiteral("*")},
             {{QStringLiteral("plain")}, QStringLiteral("txt")},
         }},
        {QStringLiteral("image"),
         {
             {{QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("gif"),
               QStringLiteral("png"), QStringLiteral("bmp"), QStringLiteral("tif"),
               QStringLiteral("pjpeg"), QStringLiteral("g3fax"), QStringLiteral("ief")},
              QStringLiteral("*")},
             {{QStringLiteral("tiff")}, QStringLiteral("tif")},
             {{QStringLiteral("x-png")}, QStringLiteral("png")},
             {{QStringLiteral("x-ms-bmp")}, QStringLiteral("bmp")},
             {{QStringLiteral("x-icon")}, QStringLiteral("ico")},
         }},
        {QStringLiteral("video"),
         {
             {{QStringLiteral("mpeg")}, QStringLiteral("mpeg")},
             {{QStringLiteral("mpeg4")}, QStringLiteral("mp4")},
             {{QStringLiteral("x-msvideo")}, QStringLiteral("avi")},
             {{QStringLiteral("x-ms-asf")}, QStringLiteral("asf")},
             {{QStringLiteral("x-ms-wmv")}, QStringLiteral("wmv")},
             {{QStringLiteral("quicktime")}, QStringLiteral("mov")},
         }},
        {QStringLiteral("audio"),
         {
             {{QStringLiteral("amr")}, QStringLiteral("amr")},
             {{QStringLiteral("x-ms-wma")}, QStringLiteral("wma")},
             {{QStringLiteral("x-wav")}, QStringLiteral("wav")},
             {{QStringLiteral("x-pn-realaudio")}, QStringLiteral("ram")},
             {{QStringLiteral("midi")}, QStringLiteral("mid")},
             {{QStringLiteral("x-mpegurl")}, QStringLiteral("mpeg")},
         }},
        {QStringLiteral("message"),
         {
             {{QStringLiteral("rfc822")}, QStringLiteral("mht")},
         }},
    };

    // Parameters ("; charset=...") say nothing about the extension.
    const QStringList pieces = text.section(QLatin1Char(';'), 0, 0).split(QLatin1Char('/'));
    // Without exactly one slash the whole media type is the candidate: "pdf" gives "pdf", and
    // "a/b/c" takes only "a".
    const QString main = pieces.first().trimmed().toLower();
    QString candidate;
    if (pieces.size() != 2) {
        candidate = main;
    } else {
        QString subtype = pieces.at(1).trimmed();
        // Spaces inside the subtype are dropped and both parts lowercased, so "Text/ HTML" matches
        // the "html" row.
        subtype.remove(QLatin1Char(' '));
        subtype = subtype.toLower();
        candidate = subtype;
        bool found = false;
        const auto rows = table.constFind(main);
        if (rows != table.constEnd()) {
            for (const Row &row : *rows) {
                if (row.subtypes.contains(subtype)) {
                    // Rows marked "*" keep the subtype itself, so "text/html; charset=utf-8" gives
                    // "html". "application/octet-stream" maps to an empty candidate.
                    candidate = row.candidate == QLatin1String("*") ? subtype : row.candidate;
                    found = true;
                    break;
                }
            }
        }
        // An unlisted subtype is kept as the candidate, except an empty or "*" one, which gives no
        // extension.
        if (!found && (subtype.isEmpty() || subtype == QLatin1String("*")))
            candidate.clear();
    }

    // Letters and digits up to the first other character; digits are kept so
    // that video/mpeg4 gives "mp4".
    qsizetype run = 0;
    // Counting stops at the first non-ASCII or non-alphanumeric character, so the unlisted
    // "application/x-foo" gives "x".
    while (run < candidate.size()) {
        const QChar c = candidate.at(run);
        const bool ascii = c.unicode() < 128;
        if (!ascii || !c.isLetterOrNumber())
            break;
        ++run;
    }
    // More than five leading letters or digits gives nothing: the unlisted
    // "application/postscript" runs to 10.
    if (run > 5)
        return {};
    // Runnable extensions come back as "bin": "application/x-msdownload" maps to "dll" and then to
    // "bin".
    return DesktopSafeType(candidate.left(run));
}

namespace
{
const QSet<QString> &runnableTypes()
{
    // What a desktop runs, installs or hands to an interpreter on a double
    // click, here or on the systems the files may travel to.
    static const QSet<QString> types = {
        QStringLiteral("exe"),     QStringLiteral("com"),     QStringLiteral("scr"),
        QStringLiteral("pif"),     QStringLiteral("bat"),     QStringLiteral("cmd"),
        QStringLiteral("msi"),     QStringLiteral("msp"),     QStringLiteral("dll"),
        QStringLiteral("cpl"),     QStringLiteral("jar"),     QStringLiteral("js"),
        QStringLiteral("jse"),     QStringLiteral("vbs"),     QStringLiteral("vbe"),
        QStringLiteral("wsf"),     QStringLiteral("wsh"),     QStringLiteral("ps1"),
        QStringLiteral("hta"),     QStringLiteral("lnk"),     QStringLiteral("reg"),
        QStringLiteral("sh"),      QStringLiteral("bash"),    QStringLiteral("zsh"),
        QStringLiteral("csh"),     QStringLiteral("ksh"),     QStringLiteral("run"),
        QStringLiteral("py"),      QStringLiteral("pyw"),     QStringLiteral("pl"),
        QStringLiteral("rb"),      QStringLiteral("php"),     QStringLiteral("so"),
        QStringLiteral("elf"),     QStringLiteral("out"),     QStringLiteral("app"),
        QStringLiteral("command"), QStringLiteral("desktop"), QStringLiteral("appimage"),
        QStringLiteral("deb"),     QStringLiteral("rpm"),     QStringLiteral("apk"),
        QStringLiteral("snap"),    QStringLiteral("flatpak"), QStringLiteral("flatpakref"),
        QStringLiteral("dmg"),     QStringLiteral("pkg"),     QStringLiteral("xpi"),
        QStringLiteral("crx"),     QStringLiteral("bin"),
    };
    return types;
}
} // namespace

QString DesktopSafeType(const QString &type)
{
    // The lookup trims and lowercases, but a type not in the set is returned unchanged, spaces and
    // case included.
    return runnableTypes().contains(type.trimmed().toLower()) ? QStringLiteral("bin") : type;
}

bool IsRunnableType(const QString &type)
{
    return runnableTypes().contains(type.trimmed().toLower());
}

QString RefusedWholeAnswer(int status, const QString &contentType)
{
    // Empty means the answer is not refused. A 206 is refused as a partial answer, and error
    // statuses are refused by their status.
    if (status == 206)
        return failure::PartialAnswer();
    return IsErrorAnswer(status, contentType) ? failure::HttpStatus(status) : QString();
}

bool IsErrorAnswer(int status, const QString &contentType)
{
    if (status < 400)
        return false;
    // Every status from 400 up is an error except 401 and 403. Those two count as errors only when
    // the body is not declared HTML or XHTML; parameters after ";" are ignored.
    if (status != 401 && status != 403)
        return true;
    const QString media = contentType.section(QLatin1Char(';'), 0, 0).trimmed().toLower();
    return media != QLatin1String("text/html") && media != QLatin1String("application/xhtml+xml");
}

QString AnswerFileType(const QByteArray &head)
{
    const QString contentType =
        QString::fromLatin1(CurlTransfer::HeaderValue(head, "Content-Type"));
    // Content-Type is tried first; when it gives nothing, the type is taken from the
    // Content-Disposition file name, if one is present.
    QString type = ExtensionForContentType(contentType);
    if (type.isEmpty())
        fileNameFromContentDisposition(contentDispositionFromHeader(QString::fromLatin1(head)),
                                       &type);
    type = DesktopSafeType(type);
    // As a last guess, any charset parameter marks text. "application/octet-stream; charset=utf-8"
    // gives "htm" when the file name gives no type either.
    if (type.isEmpty()) {
        const QString parameters = contentType.section(QLatin1Char(';'), 1);
        if (parameters.contains(QStringLiteral("charset="), Qt::CaseInsensitive))
            type = QStringLiteral("htm");
    }
    return type;
}

bool CorrectFileType(DownloadList &list, int row)
{
    if (!list.isValidRow(row))
        return false;
    const DownloadItem &item = list.at(row);
    const QString path = ItemFilePath(item);
    if (path.isEmpty() || !FileExists(path))
        return false;
    // A runnable detection becomes "bin" before the comparison. Types compare case-insensitively,
    // so "PDF" against "pdf" renames nothing.
    const QString detected = DesktopSafeType(detectFileType(path));
    if (detected.isEmpty() || detected.toUpper() == item.type.toUpper())
        return false;

    const QString target =
        NextNumberedName(ItemFolder(item) + item.name + QLatin1Char('.') + detected);
    // The rename is confirmed on disk as well; on failure the row stays unchanged and false is
    // returned.
    if (!QFile::rename(path, target) || !FileExists(target))
        return false;
    QString base;
    // The base name comes from the actual target, so a numbered name is carried into the row's
    // name.
    SplitNameAndExtension(target, &base);
    list.modify(row, [&](DownloadItem &changed) {
        changed.type = detected;
        changed.name = base;
        MoveWrittenFile(changed, path, target);
    });
    return true;
}

} // namespace quorvex
