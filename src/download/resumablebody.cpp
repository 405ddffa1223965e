/*
 * Keeps a partly downloaded body across attempts in a hidden file beside the target, named from a
 * hash of the address. A sidecar ending in .info holds the address, a validator and the byte count
 * it vouches for. The constructor loads a matching count, and requestHeaders asks to continue from
 * it. take then judges the answer as appended, fresh or unusable. open and write fill either the
 * partial or, for a body that cannot be resumed, a StagedFile, and place moves the result onto the
 * target. Destroyed before that, a written partial is kept with its sidecar.
 */
#include "download/resumablebody.h"

#include "download/stagedfile.h"
#include "web/curltransfer.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvex
{

namespace
{
const QByteArray kSidecarSuffix = ".info";
constexpr qint64 kSidecarMaxBytes = 16 * 1024;

struct Sidecar {
    QString address;
    QByteArray validator;
    qint64 bytes = 0;
};

// One line of text: a line break would start a line of its own.
bool IsOneLine(const QByteArray &value)
{
    for (const char c : value) {
        if (c == '\r' || c == '\n' || c == '\0')
            return false;
    }
    return true;
}

// How often a growing partial's sidecar catches up with the bytes on disk.
constexpr qint64 kSyncEveryMs = 1000;

// At most limit bytes of a regular file; never blocks on a pipe and never
// follows a link.
bool ReadRegularFile(const QString &path, qint64 limit, QByteArray *out)
{
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st = {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (ok) {
        // The buffer holds at most limit bytes, and none for a negative size. The read may still
        // come up short, and the buffer is then cut to what came.
        out->resize(qsizetype(qMin<qint64>(limit, qMax<qint64>(0, qint64(st.st_size)))));
        qsizetype got = 0;
        while (got < out->size()) {
            const ssize_t n = ::read(fd, out->data() + got, size_t(out->size() - got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += n;
        }
        out->resize(got);
    }
    ::close(fd);
    return ok;
}

// Lines without ": " and unknown names are skipped, and a later line of the same name wins. The
// result is valid only with an address, a validator and a positive count, so "bytes: 0" gives
// false.
bool ReadSidecar(const QString &path, Sidecar *out)
{
    QByteArray text;
    if (!ReadRegularFile(path, kSidecarMaxBytes, &text))
        return false;
    for (const QByteArray &line : text.split('\n')) {
        const qsizetype colon = line.indexOf(": ");
        if (colon < 0)
            continue;
        const QByteArray name = line.left(colon);
        const QByteArray value = line.mid(colon + 2);
        if (name == "address")
            out->address = QString::fromUtf8(value);
        else if (name == "validator")
            out->validator = value;
        else if (name == "bytes")
            out->bytes = value.toLongLong();
    }
    return !out->address.isEmpty() && !out->validator.isEmpty() && out->bytes > 0;
}

// The size of a regular file that is no link; -1 otherwise.
qint64 RegularFileSize(const QString &path)
{
    struct stat st = {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return -1;
    return qint64(st.st_size);
}

// A validator that If-Range may carry: a strong entity tag, else the date.
QByteArray ValidatorOf(const QByteArray &rawHead)
{
    // A weak tag (W/...) cannot serve If-Range, so the date is tried instead. A value with a line
    // break gives an empty validator.
    const QByteArray tag = CurlTransfer::HeaderValue(rawHead, "ETag").trimmed();
    if (!tag.isEmpty() && !tag.startsWith("W/") && IsOneLine(tag))
        return tag;
    const QByteArray date = CurlTransfer::HeaderValue(rawHead, "Last-Modified").trimmed();
    return IsOneLine(date) ? date : QByteArray();
}

bool AllDigits(const QByteArray &text)
{
    if (text.isEmpty() || text.size() > 18)
        return false;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

// "bytes first-last/total" ("*" for an unknown total); false when malformed.
bool ParseContentRange(const QByteArray &value, qint64 *first, qint64 *total)
{
    // "bytes 100-199/500" gives first 100 and total 500. "bytes 0-500/500" fails because the total
    // must exceed last.
    static const QRegularExpression pattern(
        QStringLiteral("^bytes\\s+(\\d{1,18})-(\\d{1,18})/(\\d{1,18}|\\*)$"),
        QRegularExpression::CaseInsensitiveOption);
    const auto match = pattern.match(QString::fromLatin1(value.trimmed()));
    if (!match.hasMatch())
        return false;
    *first = match.captured(1).toLongLong();
    const qint64 last = match.captured(2).toLongLong();
    if (last < *first)
        return false;
    *total = match.captured(3) == QLatin1String("*") ? -1 : match.captured(3).toLongLong();
    return *total < 0 || *total > last;
}
} // namespace

ResumableBody::ResumableBody(const QString &folder, const QString &address)
    : m_address(QString(address).remove(QLatin1Char('\r')).remove(QLatin1Char('\n')))
{
    m_partial = PartialPath(folder, m_address);
    if (m_partial.isEmpty())
        return;
    Sidecar sidecar;
    const qint64 onDisk = RegularFileSize(m_partial);
    // Kept only when the sidecar names this address and the partial holds at least its count;
    // extra bytes are cut when continuing.
    if (ReadSidecar(SidecarPath(m_partial), &sidecar) && sidecar.address == m_address &&
        onDisk >= sidecar.bytes) {
        m_kept = sidecar.bytes;
        m_keptValidator = sidecar.validator;
    }
}

ResumableBody::~ResumableBody()
{
    if (m_done)
        return;
    // m_closedForPlacing covers a partial that a place answered with Exists has already closed.
    if (m_fd >= 0 || m_closedForPlacing) {
        closePartial();
        // What came is kept for the next attempt, unless it cannot be trusted.
        if (m_failed || m_written <= 0 || !writeSidecar(m_written))
            removeFiles();
    }
}

QString ResumableBody::PartialPath(const QString &folder, const QString &address)
{
    // An empty or relative folder, or an empty address, gives no path, and with it no resuming.
    if (folder.isEmpty() || !QFileInfo(folder).isAbsolute() || address.isEmpty())
        return {};
    // The first 8 bytes of the address's SHA-1, as 16 hex digits. The same address in the same
    // folder finds the same partial.
    const QByteArray hash =
        QCryptographicHash::hash(address.toUtf8(), QCryptographicHash::Sha1).left(8).toHex();
    return QDir::cleanPath(folder) + QStringLiteral("/.") + QString::fromLatin1(hash) +
           QStringLiteral(".resume");
}

QString ResumableBody::SidecarPath(const QString &partialPath)
{
    return partialPath + QString::fromLatin1(kSidecarSuffix);
}

QList<QByteArray> ResumableBody::requestHeaders() const
{
    if (m_kept <= 0)
        return {};
    // With 4096 bytes kept, this sends "Range: bytes=4096-" and If-Range with the kept validator.
    return {"Range: bytes=" + QByteArray::number(m_kept) + '-', "If-Range: " + m_keptValidator};
}

ResumableBody::Answer ResumableBody::take(int status, const QByteArray &rawHead)
{
    // These results are reset on every call. With 4096 kept, a 206 answered by "bytes
    // 4096-9999/10000" appends from 4096 with total 10000.
    m_offset = 0;
    m_total = -1;
    m_resumable = false;
    // A 206 without a kept count falls through to the fresh path, where it is never resumable.
    if (status == 206 && m_kept > 0) {
        qint64 first = -1;
        qint64 total = -1;
        const QByteArray validator = ValidatorOf(rawHead);
        if (ParseContentRange(CurlTransfer::HeaderValue(rawHead, "Content-Range"), &first,
                              &total) &&
            first == m_kept && (validator.isEmpty() || validator == m_keptValidator)) {
            m_offset = m_kept;
            m_total = total;
            m_validator = m_keptValidator;
            m_resumable = true;
            return Answer::Append;
        }
        // A slice that does not continue what is kept: nothing of it is usable.
        removeFiles();
        m_kept = 0;
        return Answer::Unusable;
    }
    // The whole body follows: what was kept is of no use any more.
    if (m_kept > 0 || RegularFileSize(m_partial) >= 0)
        removeFiles();
    m_kept = 0;
    const QByteArray length = CurlTransfer::HeaderValue(rawHead, "Content-Length").trimmed();
    if (AllDigits(length))
        m_total = length.toLongLong();
    m_validator = ValidatorOf(rawHead);
    // Only a full 200 with a validator and a partial path can be kept for a later attempt.
    m_resumable = status == 200 && !m_validator.isEmpty() && !m_partial.isEmpty();
    return Answer::Fresh;
}

bool ResumableBody::open(const QString &target)
{
    if (m_fd >= 0 || m_staged)
        return true;
    m_failed = false;
    m_done = false;
    // A body that cannot be resumed goes through a StagedFile at the target.
    if (!m_resumable) {
        m_staged = std::make_unique<StagedFile>(target);
        if (m_staged->open())
            return true;
        m_error = m_staged->error();
        m_staged.reset();
        return false;
    }
    // A fresh body goes beside the target as named now (its folder may have
    // been made after the request); a continued one is where it was kept.
    if (m_offset == 0) {
        m_partial = PartialPath(QFileInfo(target).absolutePath(), m_address);
        if (m_partial.isEmpty())
            return false;
    }
    m_fd = StagedFile::OpenRegularForWriting(QFile::encodeName(m_partial), O_CREAT);
    // The partial is cut to the offset, and the sidecar is rewritten before any new byte. With
    // 4096 kept and 5000 on disk, writing continues from 4096.
    if (m_fd < 0 || ::ftruncate(m_fd, m_offset) != 0 ||
        ::lseek(m_fd, m_offset, SEEK_SET) != m_offset || !writeSidecar(m_offset)) {
        m_error = errno;
        closePartial();
        removeFiles();
        return false;
    }
    m_target = target;
    m_written = m_offset;
    m_sinceSync.start();
    return true;
}

// For a body already in memory: anything open is dropped, then the bytes go whole through a
// StagedFile.
bool ResumableBody::openWhole(const QString &target, const QByteArray &bytes)
{
    discard();
    m_done = false;
    m_offset = 0;
    m_total = bytes.size();
    m_resumable = false;
    return open(target) && write(bytes);
}

bool ResumableBody::write(const QByteArray &bytes)
{
    if (m_staged) {
        const bool ok = m_staged->write(bytes);
        if (!ok)
            m_error = m_staged->error();
        return ok;
    }
    if (m_fd < 0 || m_failed)
        return false;
    // After a failed write, m_written still counts the bytes that reached the file, and later
    // writes are refused.
    if (const int error = StagedFile::WriteAll(m_fd, bytes, &m_written); error != 0) {
        m_error = error;
        m_failed = true;
        return false;
    }
    // The sync runs at most about once per kSyncEveryMs, and only when a write comes.
    if (m_sinceSync.elapsed() >= kSyncEveryMs)
        syncKeptBytes();
    return true;
}

void ResumableBody::syncKeptBytes()
{
    // The count goes out only after the bytes it counts are on the disk:
    // after a crash the sidecar never promises more than the partial holds.
    if (::fdatasync(m_fd) == 0)
        writeSidecar(m_written);
    m_sinceSync.restart();
}

// For a partial this includes the kept offset; it is 0 when nothing is open.
qint64 ResumableBody::size() const
{
    if (m_staged)
        return m_staged->size();
    return m_fd >= 0 ? m_written : 0;
}

PlaceResult ResumableBody::place(const QString &target, const Placement &placement)
{
    // An Exists result keeps the staged file for another try; any other result ends the body.
    if (m_staged) {
        const PlaceResult result = m_staged->place(target, placement);
        if (result == PlaceResult::Failed)
            m_error = m_staged->error();
        if (result != PlaceResult::Exists) {
            m_staged.reset();
            m_done = true;
        }
        return result;
    }
    if (m_failed || (m_fd < 0 && !m_closedForPlacing)) {
        discard();
        return PlaceResult::Failed;
    }
    // The partial stays on disk after Exists, and m_closedForPlacing marks it as closed.
    if (m_fd >= 0) {
        const bool closed = ::close(m_fd) == 0;
        m_fd = -1;
        if (!closed) {
            m_error = errno;
            discard();
            return PlaceResult::Failed;
        }
        m_closedForPlacing = true;
    }
    const PlaceResult result =
        StagedFile::Place(QFile::encodeName(m_partial), target, placement, &m_error);
    if (result == PlaceResult::Exists)
        return result;
    // After any result but Exists, a failure included, the partial's path and its sidecar are
    // unlinked.
    m_done = true;
    m_closedForPlacing = false;
    removeFiles();
    return result;
}

// m_done stops the destructor from keeping anything.
void ResumableBody::discard()
{
    m_done = true;
    m_closedForPlacing = false;
    m_staged.reset();
    closePartial();
    removeFiles();
    m_kept = 0;
}

// Written through StagedFile::WriteWhole, so the three lines replace the old sidecar in one step.
bool ResumableBody::writeSidecar(qint64 bytes) const
{
    const QByteArray text = "address: " + m_address.toUtf8() + "\nvalidator: " + m_validator +
                            "\nbytes: " + QByteArray::number(bytes) + '\n';
    return StagedFile::WriteWhole(SidecarPath(m_partial), text);
}

void ResumableBody::closePartial()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

void ResumableBody::removeFiles()
{
    if (m_partial.isEmpty())
        return;
    ::unlink(QFile::encodeName(m_partial).constData());
    ::unlink(QFile::encodeName(SidecarPath(m_partial)).constData());
}

// Removes partials and sidecars that match PartialPath's names, are no links and are older than
// olderThanSeconds. A pair the next attempt can continue is kept. Returns how many files went.
int ResumableBody::RemoveLeftovers(const QString &folder, int olderThanSeconds)
{
    static const QRegularExpression pattern(QStringLiteral("^\\.[0-9a-f]{16}\\.resume(\\.info)?$"));
    if (folder.isEmpty())
        return 0;
    int removed = 0;
    const QDateTime before = QDateTime::currentDateTime().addSecs(-olderThanSeconds);
    const QFileInfoList entries =
        QDir(folder).entryInfoList({QStringLiteral(".*.resume"), QStringLiteral(".*.resume.info")},
                                   QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo &entry : entries) {
        if (entry.isSymLink() || !pattern.match(entry.fileName()).hasMatch() ||
            entry.lastModified() > before)
            continue;
        const QString path = entry.absoluteFilePath();
        const bool isSidecar = path.endsWith(QString::fromLatin1(kSidecarSuffix));
        // A sidecar is judged through its partial, so both files of a pair get the same verdict.
        const QString partial = isSidecar ? path.chopped(kSidecarSuffix.size()) : path;
        Sidecar sidecar;
        if (ReadSidecar(SidecarPath(partial), &sidecar) &&
            RegularFileSize(partial) >= sidecar.bytes)
            continue; // a body the next attempt continues
        removed += QFile::remove(path) ? 1 : 0;
    }
    return removed;
}

} // namespace quorvex
