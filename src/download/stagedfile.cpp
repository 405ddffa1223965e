#include "download/stagedfile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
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
        m_fd = ::open(m_namedTemp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                      0666);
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
    if (m_fd < 0 || m_failed) {
        discard();
        return false;
    }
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
    ok = ::close(m_fd) == 0 && ok;
    m_fd = -1;
    // rename() replaces the target in one step, a link at the target
    // included (never what it points to).
    if (!ok)
        m_error = errno;
    if (ok) {
        ok = ::rename(m_namedTemp.constData(), QFile::encodeName(m_target).constData()) == 0;
        if (!ok)
            m_error = errno;
    }
    if (ok)
        m_namedTemp.clear();
    discard();
    return ok;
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
