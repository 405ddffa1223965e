#include "download/core/resumablebody.h"

#include "download/core/failurereason.h"
#include "download/core/stagedfile.h"
#include "web/curltransfer.h"
#include "web/hostpolicy.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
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
    qint64 total = -1; // absent from sidecars of older versions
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
        else if (name == "total")
            out->total = value.toLongLong();
        else if (name == "bytes")
            out->bytes = value.toLongLong();
    }
    return !out->address.isEmpty() && !out->validator.isEmpty() && out->bytes > 0;
}

// The size of a regular file that is no link; -1 otherwise.
qint64 RegularFileSize(const QString &path, struct stat *st = nullptr)
{
    struct stat own = {};
    if (!st)
        st = &own;
    if (::lstat(QFile::encodeName(path).constData(), st) != 0 || !S_ISREG(st->st_mode))
        return -1;
    return qint64(st->st_size);
}

// A validator that If-Range may carry: a strong entity tag only. A weak tag
// means no validator at all. A date serves only when there is no tag and
// it is strong: at least a second before the answer's own Date, so that the
// file cannot have changed again within that second.
QByteArray ValidatorOf(const QByteArray &rawHead)
{
    const QByteArray tag = CurlTransfer::HeaderValue(rawHead, "ETag").trimmed();
    if (!tag.isEmpty())
        return !tag.startsWith("W/") && IsOneLine(tag) ? tag : QByteArray();
    const QByteArray modified = CurlTransfer::HeaderValue(rawHead, "Last-Modified").trimmed();
    const QDateTime changed = HostPolicy::HttpDate(modified);
    const QDateTime answered = HostPolicy::HttpDate(CurlTransfer::HeaderValue(rawHead, "Date"));
    if (!changed.isValid() || !answered.isValid() || changed.secsTo(answered) < 1)
        return {};
    return modified;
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
bool ParseContentRange(const QByteArray &value, qint64 *first, qint64 *last, qint64 *total)
{
    static const QRegularExpression pattern(
        QStringLiteral("^bytes\\s+(\\d{1,18})-(\\d{1,18})/(\\d{1,18}|\\*)$"),
        QRegularExpression::CaseInsensitiveOption);
    const auto match = pattern.match(QString::fromLatin1(value.trimmed()));
    if (!match.hasMatch())
        return false;
    *first = match.captured(1).toLongLong();
    *last = match.captured(2).toLongLong();
    if (*last < *first)
        return false;
    *total = match.captured(3) == QLatin1String("*") ? -1 : match.captured(3).toLongLong();
    return *total < 0 || *total > *last;
}

// "bytes */total" of a 416; -1 when it is not that.
qint64 UnsatisfiedRangeTotal(const QByteArray &value)
{
    static const QRegularExpression pattern(QStringLiteral("^bytes\\s+\\*/(\\d{1,18})$"),
                                            QRegularExpression::CaseInsensitiveOption);
    const auto match = pattern.match(QString::fromLatin1(value.trimmed()));
    return match.hasMatch() ? match.captured(1).toLongLong() : -1;
}
} // namespace

ResumableBody::ResumableBody(const QString &folder, const QString &address)
    : m_address(QString(address).remove(QLatin1Char('\r')).remove(QLatin1Char('\n')))
{
    m_partial = PartialPath(folder, m_address);
    if (m_partial.isEmpty())
        return;
    Sidecar sidecar;
    struct stat st = {};
    const qint64 onDisk = RegularFileSize(m_partial, &st);
    if (ReadSidecar(SidecarPath(m_partial), &sidecar) && sidecar.address == m_address &&
        onDisk >= sidecar.bytes) {
        m_kept = sidecar.bytes;
        m_keptValidator = sidecar.validator;
        m_keptTotal = sidecar.total >= sidecar.bytes ? sidecar.total : -1;
        m_keptDevice = st.st_dev;
        m_keptInode = st.st_ino;
    }
}

ResumableBody::~ResumableBody()
{
    if (m_done)
        return;
    if (m_fd >= 0 || m_closedForPlacing) {
        closePartial();
        // What came is kept for the next attempt, unless it cannot be trusted.
        if (m_failed || m_written <= 0 || !writeSidecar(m_written))
            removeFiles();
    }
}

QString ResumableBody::PartialPath(const QString &folder, const QString &address)
{
    if (folder.isEmpty() || !QFileInfo(folder).isAbsolute() || address.isEmpty())
        return {};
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
    return {"Range: bytes=" + QByteArray::number(m_kept) + '-', "If-Range: " + m_keptValidator};
}

ResumableBody::Answer ResumableBody::take(int status, const QByteArray &rawHead)
{
    m_offset = 0;
    m_total = -1;
    m_end = -1;
    m_limit = -1;
    m_resumable = false;
    m_answer = answerTo(status, rawHead);
    return m_answer;
}

ResumableBody::Answer ResumableBody::answerTo(int status, const QByteArray &rawHead)
{
    const QByteArray validator = ValidatorOf(rawHead);
    if (status == 416) {
        if (m_kept <= 0)
            return Answer::Unusable;
        // The kept bytes may be the whole body already (the process ended
        // between the last byte and the rename): the server says so by
        // naming exactly that size for the same version.
        const qint64 total =
            UnsatisfiedRangeTotal(CurlTransfer::HeaderValue(rawHead, "Content-Range"));
        if (total == m_kept && (m_keptTotal < 0 || m_keptTotal == total) &&
            (validator.isEmpty() || validator == m_keptValidator)) {
            m_offset = m_end = m_limit = m_total = m_kept;
            m_validator = m_keptValidator;
            m_keptTotal = total;
            m_resumable = true;
            return Answer::Kept;
        }
        dropKept();
        return Answer::Restart;
    }
    if (status == 206) {
        // A slice is only ever the answer to the range this body asked for.
        if (m_kept <= 0)
            return Answer::Partial;
        qint64 first = -1;
        qint64 last = -1;
        qint64 total = -1;
        if (ParseContentRange(CurlTransfer::HeaderValue(rawHead, "Content-Range"), &first, &last,
                              &total) &&
            first == m_kept && (validator.isEmpty() || validator == m_keptValidator) &&
            (total < 0 || m_keptTotal < 0 || total == m_keptTotal)) {
            m_offset = m_kept;
            if (m_keptTotal < 0)
                m_keptTotal = total;
            m_total = m_keptTotal;
            m_limit = last + 1;
            m_end = m_total >= 0 ? m_total : m_limit;
            m_validator = m_keptValidator;
            m_resumable = true;
            return Answer::Append;
        }
        // A slice that does not continue what is kept (another version, or
        // another size under the same tag): nothing of it is usable.
        dropKept();
        return Answer::Unusable;
    }
    // The whole body follows: what was kept is of no use any more.
    if (m_kept > 0 || RegularFileSize(m_partial) >= 0)
        dropKept();
    const QByteArray length = CurlTransfer::HeaderValue(rawHead, "Content-Length").trimmed();
    if (AllDigits(length))
        m_total = m_end = m_limit = length.toLongLong();
    m_keptTotal = m_total;
    m_validator = validator;
    m_resumable = status == 200 && !m_validator.isEmpty() && !m_partial.isEmpty();
    return Answer::Fresh;
}

void ResumableBody::dropKept()
{
    removeFiles();
    m_kept = 0;
    m_keptTotal = -1;
}

bool ResumableBody::complete(bool transferOk) const
{
    if (m_fault != Fault::None || m_failed)
        return false;
    if (m_end >= 0)
        return size() == m_end;
    return transferOk;
}

QString ResumableBody::failureReason() const
{
    switch (m_fault) {
    case Fault::Overrun:
        return failure::ResumeRefused();
    case Fault::PartialChanged:
        return failure::KeptChanged();
    case Fault::None:
    case Fault::Write:
        break;
    }
    return failure::Write(m_error);
}

bool ResumableBody::open(const QString &target)
{
    if (m_fd >= 0 || m_staged)
        return true;
    m_failed = false;
    m_done = false;
    m_fault = Fault::None;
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
    // A continued partial must still be there: it is never made anew.
    m_fd =
        StagedFile::OpenRegularForWriting(QFile::encodeName(m_partial), m_offset > 0 ? 0 : O_CREAT);
    if (m_fd < 0 && m_offset > 0 && errno == ENOENT)
        return partialChanged();
    // One writer at a time: a body of the same address in the same folder
    // being written elsewhere is left alone, and nothing here is removed.
    if (m_fd >= 0 && ::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
        m_error = errno;
        closePartial();
        return false;
    }
    // The kept bytes are appended to only where they were found, and only
    // while all of them are there: a partial that shrank or was replaced
    // since would give a body that is neither version.
    struct stat st = {};
    if (m_fd >= 0 && m_offset > 0 &&
        (::fstat(m_fd, &st) != 0 || qint64(st.st_size) < m_offset || st.st_dev != m_keptDevice ||
         st.st_ino != m_keptInode))
        return partialChanged();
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

bool ResumableBody::partialChanged()
{
    closePartial();
    dropKept();
    m_fault = Fault::PartialChanged;
    m_error = 0;
    return false;
}

bool ResumableBody::openWhole(const QString &target, const QByteArray &bytes)
{
    discard();
    m_done = false;
    m_offset = 0;
    m_total = m_end = bytes.size();
    m_limit = -1;
    m_answer = Answer::Fresh;
    m_resumable = false;
    return open(target) && write(bytes);
}

bool ResumableBody::write(const QByteArray &bytes)
{
    if (m_limit >= 0 && size() + bytes.size() > m_limit) {
        // More than the answer framed: its bytes cannot be trusted.
        m_fault = Fault::Overrun;
        m_failed = true;
        m_error = 0;
        return false;
    }
    if (m_staged) {
        const bool ok = m_staged->write(bytes);
        if (!ok) {
            m_fault = Fault::Write;
            m_error = m_staged->error();
        }
        return ok;
    }
    if (m_fd < 0 || m_failed)
        return false;
    if (const int error = StagedFile::WriteAll(m_fd, bytes, &m_written); error != 0) {
        m_fault = Fault::Write;
        m_error = error;
        m_failed = true;
        return false;
    }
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

qint64 ResumableBody::size() const
{
    if (m_staged)
        return m_staged->size();
    return m_fd >= 0 ? m_written : 0;
}

PlaceResult ResumableBody::place(const QString &target, const Placement &placement)
{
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
    m_done = true;
    m_closedForPlacing = false;
    removeFiles();
    return result;
}

void ResumableBody::discard()
{
    m_done = true;
    m_closedForPlacing = false;
    m_staged.reset();
    closePartial();
    removeFiles();
    m_kept = 0;
}

bool ResumableBody::writeSidecar(qint64 bytes) const
{
    QByteArray text = "address: " + m_address.toUtf8() + "\nvalidator: " + m_validator + '\n';
    // The size first announced: an answer naming another is another file.
    if (m_keptTotal >= 0)
        text += "total: " + QByteArray::number(m_keptTotal) + '\n';
    text += "bytes: " + QByteArray::number(bytes) + '\n';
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
