#include "download/core/stagedfile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvex
{

namespace
{
// A free hidden name beside the target, for the moment before the rename.
QByteArray SiblingName(const QString &target)
{
    const QFileInfo info(target);
    const QString random = QStringLiteral("%1").arg(QRandomGenerator::global()->generate64(), 16,
                                                    16, QLatin1Char('0'));
    return QFile::encodeName(info.absolutePath() + QStringLiteral("/.") + info.fileName() +
                             QLatin1Char('.') + random + QStringLiteral(".part"));
}
} // namespace

StagedFile::StagedFile(const QString &target) : m_target(target) {}

StagedFile::~StagedFile()
{
    discard();
}

int StagedFile::ProbeFolder(const QString &target)
{
    StagedFile probe(target);
    return probe.open() ? 0 : probe.error();
}

bool StagedFile::open()
{
    if (m_fd >= 0)
        return true;
    const QFileInfo info(m_target);
    if (m_target.isEmpty() || !info.isAbsolute()) {
        m_error = EINVAL;
        return false;
    }
#ifdef O_TMPFILE
    // An unnamed file in the target's folder: nothing to clean up, whatever
    // happens to the process.
    m_fd = ::open(QFile::encodeName(info.absolutePath()).constData(),
                  O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
#endif
    if (m_fd < 0) {
        // The unnamed file's own failure is kept when the named one fails
        // the same way; a file system without unnamed files says so only
        // through the named attempt.
        m_namedTemp = SiblingName(m_target);
        m_fd = OpenRegularForWriting(m_namedTemp, O_CREAT | O_EXCL);
        if (m_fd < 0) {
            m_error = errno;
            m_namedTemp.clear();
            return false;
        }
    }
    m_size = 0;
    m_failed = false;
    return true;
}

int StagedFile::WriteAll(int fd, const QByteArray &bytes, qint64 *written)
{
    const char *data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n < 0 ? errno : ENOSPC;
        data += n;
        left -= n;
        *written += n;
    }
    return 0;
}

bool StagedFile::write(const QByteArray &bytes)
{
    if (m_fd < 0 || m_failed)
        return false;
    if (const int error = WriteAll(m_fd, bytes, &m_size); error != 0) {
        m_error = error;
        m_failed = true;
        return false;
    }
    return true;
}

bool StagedFile::commit()
{
    return place(m_target, Placement{true, 0}) == PlaceResult::Placed;
}

PlaceResult StagedFile::place(const QString &target, const Placement &placement)
{
    if (m_failed || (m_fd < 0 && m_namedTemp.isEmpty())) {
        discard();
        return PlaceResult::Failed;
    }
    if (m_fd >= 0) {
        bool ok = true;
        if (m_namedTemp.isEmpty()) {
            // Give the unnamed file a name beside the target first.
            const QByteArray name = SiblingName(m_target);
            char self[64];
            std::snprintf(self, sizeof self, "/proc/self/fd/%d", m_fd);
            ok = ::linkat(AT_FDCWD, self, AT_FDCWD, name.constData(), AT_SYMLINK_FOLLOW) == 0;
            if (ok)
                m_namedTemp = name;
        }
        if (!ok)
            m_error = errno;
        if (::close(m_fd) != 0 && ok) {
            ok = false;
            m_error = errno;
        }
        m_fd = -1;
        if (!ok) {
            discard();
            return PlaceResult::Failed;
        }
    }
    const PlaceResult result = Place(m_namedTemp, target, placement, &m_error);
    if (result == PlaceResult::Placed)
        m_namedTemp.clear();
    if (result != PlaceResult::Exists)
        discard();
    return result;
}

PlaceResult StagedFile::Place(const QByteArray &from, const QString &to, const Placement &placement,
                              int *errorNumber)
{
    const QByteArray dest = QFile::encodeName(to);
    bool replace = placement.replace;
    if (!replace && placement.ownInode != 0) {
        // The row's own earlier file, still that very file.
        struct stat st = {};
        replace = ::lstat(dest.constData(), &st) == 0 && S_ISREG(st.st_mode) &&
                  quint64(st.st_ino) == placement.ownInode;
    }
    int error = 0;
    if (replace) {
        // rename() replaces the target in one step, a link at the target
        // included (never what it points to).
        if (::rename(from.constData(), dest.constData()) == 0)
            return PlaceResult::Placed;
        error = errno;
    } else {
        // A file that appeared under the name while the body came stays.
        if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, dest.constData(), RENAME_NOREPLACE) ==
            0)
            return PlaceResult::Placed;
        error = errno;
        if (error == EINVAL || error == ENOSYS || error == ENOTSUP) {
            if (::link(from.constData(), dest.constData()) == 0) {
                ::unlink(from.constData());
                return PlaceResult::Placed;
            }
            error = errno;
        }
        if (error == EEXIST)
            return PlaceResult::Exists;
    }
    if (errorNumber)
        *errorNumber = error;
    return PlaceResult::Failed;
}

int StagedFile::OpenRegularForWriting(const QByteArray &path, int flags)
{
    // O_NONBLOCK: a pipe planted under the name would otherwise hold the
    // thread in open() until something reads it.
    const int fd =
        ::open(path.constData(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | flags, 0666);
    if (fd < 0)
        return -1;
    struct stat st = {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        errno = ENXIO;
        return -1;
    }
    // Regular files never block; writes go on as usual.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

void StagedFile::discard()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (!m_namedTemp.isEmpty()) {
        ::unlink(m_namedTemp.constData());
        m_namedTemp.clear();
    }
}

int StagedFile::RemoveLeftovers(const QString &folder, int olderThanSeconds)
{
    static const QRegularExpression pattern(QStringLiteral("^\\..+\\.[0-9a-f]{16}\\.part$"));
    if (folder.isEmpty())
        return 0;
    int removed = 0;
    const QDateTime before = QDateTime::currentDateTime().addSecs(-olderThanSeconds);
    const QFileInfoList entries =
        QDir(folder).entryInfoList({QStringLiteral(".*.part")}, QDir::Files | QDir::Hidden);
    for (const QFileInfo &entry : entries) {
        if (entry.isSymLink() || !pattern.match(entry.fileName()).hasMatch() ||
            entry.lastModified() > before)
            continue;
        removed += QFile::remove(entry.absoluteFilePath()) ? 1 : 0;
    }
    return removed;
}

bool StagedFile::WriteWhole(const QString &target, const QByteArray &bytes, int *errorNumber)
{
    StagedFile file(target);
    const bool written = file.open() && file.write(bytes) && file.commit();
    if (errorNumber)
        *errorNumber = written ? 0 : file.error();
    return written;
}

} // namespace quorvex
