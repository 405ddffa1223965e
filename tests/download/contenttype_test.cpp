/*
 * Tests three content-type functions. detectFileType judges a file's type from its bytes.
 * ExtensionForContentType maps a media type to a file extension. CorrectFileType renames a
 * download row's file on disk so its extension matches the judged type. Fixture files and small
 * byte buffers written into a per-test temporary folder are fed to detectFileType, and each case
 * pairs content with the expected type string, where an empty string means the file was not
 * recognised. The CorrectFileType tests build a DownloadList from Row entries and check both the
 * row fields and the files left in the folder afterwards.
 */
#include "download/core/contenttype.h"
#include "download/core/downloadlist.h"
#include "downloadtestutil.h"
#include "support/testenv.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

using namespace quorvex;
using namespace quorvex::test;

namespace
{
// Lets signatures be written as integer byte values. Each int is narrowed to char, so values above
// 127 become negative chars, and values outside 0 to 255 lose their high bits.
QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray b;
    for (int v : values)
        b.append(static_cast<char>(v));
    return b;
}

// The eight-byte header shared by every compound case. The cases append padding and, in some of
// them, a marker byte pattern at a fixed offset after it.
QByteArray compoundHeader()
{
    return bytes({0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1});
}

// The opening of an HTML page with doctype, html, head and title tags, so page markers can be
// placed at a chosen offset in a synthetic file.
const QByteArray kPageHead =
    "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<title>Sign in</title>\n";

// Builds a text that starts with "[TARGET]" and has one key-plus-"value" line per key, each ending
// in CRLF, then pads it with spaces to 2048 bytes. leftJustified pads but never truncates, so a
// longer key list would give a longer text.
QByteArray descriptor(const QStringList &keys)
{
    QByteArray text = "[TARGET]\r\n";
    for (const QString &k : keys)
        text += k.toLatin1() + "value\r\n";
    return text.leftJustified(2048, ' ');
}
} // namespace

// Each fixture file must be judged by its content alone. Both JPEG samples, the plain one and the
// one with EXIF data, must give "jpg". The file name is streamed with a failure so the failing
// case is named.
TEST(ContentType, SampleFilesByTheirSignature)
{
    const struct {
        const char *file;
        const char *type;
    } cases[] = {
        {"download/sample.pdf", "pdf"}, {"download/sample.png", "png"},
        {"download/sample.jpg", "jpg"}, {"download/sample-exif.jpg", "jpg"},
        {"download/sample.gif", "gif"}, {"download/sample.doc", "doc"},
        {"download/sample.xls", "xls"}, {"download/page.htm", "htm"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(detectFileType(Fixture(QString::fromUtf8(c.file))), QString::fromUtf8(c.type))
            << c.file;
}

// Each test gets a fresh QTemporaryDir, which is removed with the fixture. folder holds its path
// with a trailing slash so file names can be appended directly.
class ContentTypeOnDisk : public AppTest
{
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        // An ASSERT in SetUp stops the test before any file is written if the temporary folder
        // could not be created.
        ASSERT_TRUE(dir.isValid());
        folder = dir.path() + QLatin1Char('/');
    }
    // Writes content to folder plus name and returns the full path. A failed write is only a
    // non-fatal failure, so the test carries on with the path.
    QString file(const QString &name, const QByteArray &content)
    {
        const QString path = folder + name;
        EXPECT_TRUE(WriteBytes(path, content));
        return path;
    }
    QTemporaryDir dir;
    QString folder;
};

TEST_F(ContentTypeOnDisk, SignaturesAndTheRulesAfterThem)
{
    // The real page fixture, which PageOfSize grows to chosen sizes for the two page-size cases.
    const QByteArray pageHead = ReadBytes(Fixture(QStringLiteral("download/page.htm")));
    // 1000 bytes with "TAG" written at offset 872, that is 128 bytes before the end. Nothing at
    // the head identifies the file, so only a look at the tail can give "mp3".
    QByteArray mp3Tail(1000, 'm');
    mp3Tail.replace(1000 - 128, 3, "TAG");
    // The compound header followed by 600 bytes of 0x01: no marker at the tested offsets and no
    // page text, so the expected type is empty.
    QByteArray compoundNoMarker = compoundHeader() + QByteArray(600, '\x01');
    // The same header followed by page text after 600 spaces. Expecting "htm" shows the page rule
    // still applies after the compound check finds no marker.
    QByteArray compoundPage =
        compoundHeader() + QByteArray(600, ' ') + kPageHead + "<body></body></html>";
    // 608 bytes in all, with the single byte 0xF0 at offset 515. The "compound under 515 bytes"
    // case holds only 408 bytes, so it never reaches that offset.
    QByteArray ppt = compoundHeader() + QByteArray(600, '\0');
    ppt[515] = static_cast<char>(0xF0);
    // The page text starts at offset 11000, past the head buffer the case label refers to, so the
    // page is not seen.
    QByteArray pageBeyondHead = QByteArray(11000, ' ') + kPageHead;

    // The nine keys a "caa" descriptor must hold. caaMissing drops only "C2=", and that alone must
    // turn the verdict to empty.
    const QStringList caaKeys = {
        QStringLiteral("A1="), QStringLiteral("A2="), QStringLiteral("B1="),
        QStringLiteral("B2="), QStringLiteral("C1="), QStringLiteral("C2="),
        QStringLiteral("D1="), QStringLiteral("D2="), QStringLiteral("DOCTYPE=")};
    QStringList caaMissing = caaKeys;
    caaMissing.removeOne(QStringLiteral("C2="));

    // Content and expected type for each rule. "CAJ\0" needs an explicit length of 14 because the
    // embedded zero would otherwise end the literal, and it gives "kdh", not "caj". The zip and
    // docx buffers differ only at byte 6 (0 against 6). A page of 150 KB is "htm" while one of 250
    // KB is not, so a size limit lies between them.
    const struct {
        const char *label;
        QByteArray content;
        const char *type;
    } cases[] = {
        {"four bytes %PDF", bytes({0x25, 0x50, 0x44, 0x46}), "pdf"},
        {"ten bytes of text", QByteArray("plain text"), ""},
        {"zero bytes", QByteArray(), ""},
        {"CAJ and zero", QByteArray("CAJ\0rest of it", 14), "kdh"},
        {"C8 000000", bytes({0xC8, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}), "caj"},
        {"KDH space", QByteArray("KDH ") + QByteArray(20, 'k'), "kdh"},
        {"HN", QByteArray("HN\0\0", 4) + QByteArray(20, 'h'), "nh"},
        {"II*", QByteArray("II*\0", 4) + QByteArray(20, 't'), "tif"},
        {"rtf", QByteArray("{\\rtf1\\ansi hello}"), "rtf"},
        {"MZ", QByteArray("MZ") + QByteArray(30, '\x90'), "exe"},
        {"Rar!", QByteArray("Rar!\x1a\x07\x00", 7) + QByteArray(20, 'r'), "rar"},
        {"zip", bytes({0x50, 0x4B, 3, 4, 0x14, 0, 0, 0, 8, 0, 1, 2, 3, 4, 5, 6}), "zip"},
        {"docx", bytes({0x50, 0x4B, 3, 4, 0x14, 0, 6, 0, 8, 0, 1, 2, 3, 4, 5, 6}), "docx"},
        {"swf", QByteArray("CWS\x06", 4) + QByteArray(20, 's'), "swf"},
        {"rm", QByteArray(".RMF") + QByteArray(20, 'r'), "rm"},
        {"wma", bytes({0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11, 0, 0, 0, 0, 0, 0, 0, 0}),
         "wma"},
        {"ID3 v3", QByteArray("ID3\x03", 4) + QByteArray(40, 'i'), "mp3"},
        {"MP3 with TAG at its tail", mp3Tail, "mp3"},
        {"compound, Word marker",
         compoundHeader() + QByteArray(504, '\0') + bytes({0xEC, 0xA5, 0xC1, 0}), "doc"},
        {"compound, PowerPoint marker", ppt, "ppt"},
        {"compound under 515 bytes", compoundHeader() + QByteArray(400, '\0'), ""},
        {"compound without marker", compoundNoMarker, ""},
        {"compound without marker holding a page", compoundPage, "htm"},
        {"page of 150 KB", PageOfSize(pageHead, 150 * 1024), "htm"},
        {"page of 250 KB", PageOfSize(pageHead, 250 * 1024), ""},
        {"page markers in upper case",
         QByteArray("<HTML>\n<BODY>hi</BODY></HTML>") + QByteArray(30, ' '), "htm"},
        {"html tag without head, title or body", QByteArray("<html lang=x>just text</html>"), ""},
        {"page that starts after the head buffer", pageBeyondHead, ""},
        {"descriptor of 2 KB", descriptor(caaKeys), "caa"},
        {"descriptor missing one key", descriptor(caaMissing), ""},
    };
    // Numbering the files case0.bin, case1.bin and so on gives each case its own file, so no case
    // reads another's bytes. The label is streamed with a failure.
    int n = 0;
    for (const auto &c : cases) {
        const QString path = file(QStringLiteral("case%1.bin").arg(n++), c.content);
        EXPECT_EQ(detectFileType(path), QString::fromUtf8(c.type)) << c.label;
    }
}

TEST_F(ContentTypeOnDisk, FilesThatCannotBeJudged)
{
    // A missing file and an empty path both give an empty type rather than an error.
    EXPECT_EQ(detectFileType(folder + QStringLiteral("missing.pdf")), QString());
    EXPECT_EQ(detectFileType(QString()), QString());
    // A directory whose name ends in .pdf is not a file, so the name alone must not decide the
    // type.
    QDir(folder).mkdir(QStringLiteral("dir.pdf"));
    EXPECT_EQ(detectFileType(folder + QStringLiteral("dir.pdf")), QString());

    // A named pipe would block a reader: it is no file to judge.
    const QString fifo = folder + QStringLiteral("pipe");
    // Mode 0600 creates the named pipe, and the ASSERT stops the test if the platform refuses.
    ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    EXPECT_EQ(detectFileType(fifo), QString());

    // The content starts with "%PDF", so it would be judged "pdf" if it could be read. chmod 0
    // removes every permission bit.
    const QString locked = file(QStringLiteral("locked.pdf"), "%PDF-1.4 locked");
    ::chmod(locked.toLocal8Bit().constData(), 0);
    // Whoever may read any file (root) reads this one too.
    if (::access(locked.toLocal8Bit().constData(), R_OK) != 0) {
        // This check runs only when access confirms the file is unreadable to this process, which
        // makes an empty result meaningful.
        EXPECT_EQ(detectFileType(locked), QString());
    }
}

TEST_F(ContentTypeOnDisk, LargeFilesAreJudgedByHeadAndTailOnly)
{
    // Sparse files of 4 GB: judging them reads the head and the tail, never
    // the whole.
    const qint64 size = qint64(4) * 1024 * 1024 * 1024;
    // QFile::resize extends the file with a hole up to 4 GiB, so the "%PDF" head stays while
    // nearly all of the file reads as zeros.
    const QString pdf = file(QStringLiteral("big.pdf"), "%PDF-1.7\n");
    ASSERT_TRUE(QFile::resize(pdf, size));
    EXPECT_EQ(detectFileType(pdf), QStringLiteral("pdf"));

    // The head carries no signature, so only the "TAG" written 128 bytes before the 4 GiB end can
    // make the file "mp3".
    const QString mp3 = file(QStringLiteral("big.mp3"), "no signature here");
    ASSERT_TRUE(QFile::resize(mp3, size));
    {
        // The inner scope closes f, so the write reaches the file before detectFileType opens it.
        QFile f(mp3);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.seek(size - 128));
        f.write("TAGtitle");
    }
    EXPECT_EQ(detectFileType(mp3), QStringLiteral("mp3"));
}

// Media types are matched case-insensitively, surrounding spaces are trimmed, and parameters after
// ';' are ignored. Wildcards and an empty subtype give an empty extension, while an unlisted
// subtype such as "unknown/thing" yields the subtype itself. The table fixes the result for odd
// inputs such as "a/b/c" and "pdf" with no slash.
TEST(ContentType, ExtensionForContentTypeTable)
{
    const struct {
        const char *media;
        const char *ext;
    } cases[] = {
        {"TEXT/HTML", "html"},
        {"text/plain", "txt"},
        {"text/xml", "xml"},
        {"text/css", "css"},
        {"application/octet-stream", ""},
        {"image/jpeg", "jpeg"},
        {"image/tiff", "tif"},
        {"image/x-png", "png"},
        {"image/x-icon", "ico"},
        {"application/x-rar-compressed", "x"},
        {"text/javascript", ""},
        {"pdf", "pdf"},
        {"a/b/c", "a"},
        {"application/pdf", "pdf"},
        {"application/msword", "doc"},
        {"application/vnd.ms-excel", "xls"},
        {" application / vnd.ms-power point ", "ppt"},
        {"application/vnd.openxmlformats-officedocument.wordprocessingml.document", "docx"},
        {"application/vnd.openxmlformats-officedocument.presentationml.slideshow", "ppsx"},
        {"application/x-shockwave-flash", "swf"},
        {"application/x-compress", "z"},
        {"application/x-msdownload", "bin"}, // never a program's extension
        {"video/quicktime", "mov"},
        {"video/mpeg4", "mp4"},
        {"audio/x-mpegurl", "mpeg"},
        {"audio/midi", "mid"},
        {"message/rfc822", "mht"},
        {"image/*", ""},
        {"image/", ""},
        {"unknown/thing", "thing"},
        {"unknown/*", ""},
        {"text/html;charset=utf-8", "html"},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ExtensionForContentType(QString::fromUtf8(c.media)), QString::fromUtf8(c.ext))
            << c.media;
}

// Report.pdf holds a page, and Report.htm already exists, so the renamed file must take the
// suffixed name Report[0001].htm and leave the older page untouched.
TEST_F(ContentTypeOnDisk, CorrectFileTypeRenamesToTheRealType)
{
    const QByteArray page = ReadBytes(Fixture(QStringLiteral("download/page.htm")));
    file(QStringLiteral("Report.pdf"), page);
    file(QStringLiteral("Report.htm"), "an older page");
    DownloadList list;
    DownloadItem item = Row(QStringLiteral("Report"), QStringLiteral("pdf"), folder,
                            QStringLiteral("http://x/a.pdf|http://y/a.pdf"), ItemState::Done);
    // setComplete(264, 264) fills the size and percent cells, so the test can show later that
    // CorrectFileType left them as they were.
    item.setComplete(264, 264);
    item.tag = QStringLiteral("http://x/article");
    list.append(item);

    // Returns true only when a rename took place, and it updates the row's name and type to match
    // the new file.
    ASSERT_TRUE(CorrectFileType(list, 0));
    const DownloadItem &row = list.at(0);
    EXPECT_EQ(row.name, QStringLiteral("Report[0001]"));
    EXPECT_EQ(row.type, QStringLiteral("htm"));
    EXPECT_EQ(ReadBytes(folder + QStringLiteral("Report[0001].htm")), page);
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("Report.pdf")));
    EXPECT_EQ(ReadBytes(folder + QStringLiteral("Report.htm")), QByteArray("an older page"));
    // Only name and type change.
    EXPECT_EQ(row.key, item.key);
    EXPECT_EQ(row.tag, item.tag);
    EXPECT_EQ(row.column(ColSize), QStringLiteral("264"));
    EXPECT_EQ(row.column(ColPercent), QStringLiteral("100%"));
    EXPECT_EQ(row.state, ItemState::Done);
    // The row's type is now "htm", so the list's kept web-page count already includes it without a
    // recount.
    EXPECT_EQ(list.failedOrWebCount(), 1);

    // Judged again, the file already carries its type.
    EXPECT_FALSE(CorrectFileType(list, 0));
}

// Each row meets a different reason to leave the file alone, and each call must return false with
// the file untouched.
TEST_F(ContentTypeOnDisk, CorrectFileTypeLeavesRowsAlone)
{
    const QByteArray pdf = ReadBytes(Fixture(QStringLiteral("download/sample.pdf")));
    const QByteArray page = ReadBytes(Fixture(QStringLiteral("download/page.htm")));
    file(QStringLiteral("Upper.PDF"), pdf);
    file(QStringLiteral("Unknown.pdf"), "nothing to recognise in here at all");
    file(QStringLiteral("Blocked.pdf"), page);
    QDir(folder).mkdir(QStringLiteral("Blocked.htm")); // a folder where the new name would go
    file(QStringLiteral("Bare"), pdf);
    QDir(folder).mkdir(QStringLiteral("sub"));
    file(QStringLiteral("outside.pdf"), page);

    DownloadList list;
    list.append(Row(QStringLiteral("Upper"), QStringLiteral("PDF"), folder, QStringLiteral("1")));
    list.append(Row(QStringLiteral("Missing"), QStringLiteral("pdf"), folder, QStringLiteral("2")));
    list.append(Row(QStringLiteral("Unknown"), QStringLiteral("pdf"), folder, QStringLiteral("3")));
    list.append(Row(QStringLiteral("Blocked"), QStringLiteral("pdf"), folder, QStringLiteral("4")));
    // "Bare" has an empty type, so its file name has no extension at all.
    list.append(Row(QStringLiteral("Bare"), QString(), folder, QStringLiteral("5")));
    // A name that would reach out of the row's folder is never touched.
    list.append(Row(QStringLiteral("../outside"), QStringLiteral("pdf"),
                    folder + QStringLiteral("sub"), QStringLiteral("6")));

    EXPECT_FALSE(CorrectFileType(list, 0)); // same type, compared in upper case
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("Upper.PDF")));
    EXPECT_FALSE(CorrectFileType(list, 1)); // the file vanished
    EXPECT_FALSE(CorrectFileType(list, 2)); // unknown type: never renamed
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("Unknown.pdf")));
    EXPECT_FALSE(CorrectFileType(list, 3)); // the rename fails
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("Blocked.pdf")));
    EXPECT_EQ(list.at(3).name, QStringLiteral("Blocked"));
    EXPECT_EQ(list.at(3).type, QStringLiteral("pdf"));
    EXPECT_FALSE(CorrectFileType(list, 5));
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("outside.pdf")));
    // A row index past the end returns false rather than failing.
    EXPECT_FALSE(CorrectFileType(list, 99));

    // A file without extension gains its type.
    ASSERT_TRUE(CorrectFileType(list, 4));
    EXPECT_EQ(list.at(4).type, QStringLiteral("pdf"));
    // The name stays "Bare" because no file named Bare.pdf blocked the new name.
    EXPECT_EQ(list.at(4).name, QStringLiteral("Bare"));
    EXPECT_EQ(ReadBytes(folder + QStringLiteral("Bare.pdf")), pdf);
}
