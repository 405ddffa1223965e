/*
 * Copies a regular file, or a byte range of it, into a folder without leaving a half-written file
 * under the target name. The source is opened without following links and checked. The bytes go to
 * a staging file in the destination folder, which is then placed under its name either by
 * replacing or only if the name is still free. CopyIntoFolder chooses between the two by a
 * same-name policy and falls back to numbered names built with SplitFilePath and
 * StripNumberSuffix.
 */
#include "tools/copyrun.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace quorvex
{

QString SplitPath::fileName() const
{
    // The dot is added only when there is an extension, so a name split without one comes back
    // unchanged.
    return extension.isEmpty() ? baseName : baseName + QLatin1Char('.') + extension;
}

SplitPath SplitFilePath(const QString &path)
{
    const QString text = path.trimmed();
    SplitPath parts;
    const qsizetype slash = text.lastIndexOf(QLatin1Char('/'));
    parts.folder = slash >= 0 ? text.left(slash + 1) : QString();
    const QString name = text.mid(slash + 1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // Only the last dot counts, and a part after it longer than six characters is not taken as an
    // extension: archive.backup2024 stays whole.
    if (dot < 0 || name.size() - dot - 1 > 6) {
        parts.baseName = name;
    } else {
        parts.baseName = name.left(dot);
        parts.extension = name.mid(dot + 1);
    }
    parts.baseName = parts.baseName.trimmed();
    parts.extension = parts.extension.trimmed();
    // A name that is only an extension, such as .bashrc, leaves an empty base; the whole name then
    // becomes the base with no extension.
    if (parts.baseName.isEmpty()) {
        parts.baseName = name;
        parts.extension.clear();
    }
    return parts;
}

QString StripNumberSuffix(const QString &baseName)
{
    if (!baseName.endsWith(QLatin1Char(']')))
        return baseName;
    const qsizetype open = baseName.lastIndexOf(QLatin1Char('['));
    if (open < 0)
        return baseName;
    // The text between the last [ and the closing ] must be a whole number. photo[002] gives
    // photo, while a[x] and [3] stay as they are, the last because nothing would be left.
    const QString number = baseName.mid(open + 1, baseName.size() - open - 2).trimmed();
    bool isNumber = false;
    number.toLongLong(&isNumber);
    if (!isNumber || open == 0)
        return baseName;
    return baseName.left(open);
}

namespace
{

// Closes its descriptor when it goes out of scope; release hands the descriptor on, so the caller
// owns it instead.
class Fd
{
public:
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    int get() const { return m_fd; }
    int release()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }

private:
    int m_fd;
};

// The source opened without following a link, checked to be a regular file,
// positioned at the part to copy.
int openSource(const CopySource &source, struct stat *st, qint64 *length)
{
    // O_NOFOLLOW makes the open fail when the path itself is a symbolic link, and fstat on the
    // opened descriptor checks the very file that was opened.
    Fd fd(::open(QFile::encodeName(source.path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0 || ::fstat(fd.get(), st) != 0 || !S_ISREG(st->st_mode))
        return -1;
    if (source.offset < 0 || source.offset > st->st_size)
        return -1;
    // A negative length means everything from offset to the end. With a 1000-byte file and offset
    // 200 that is 800 bytes, while a length of 900 fails instead of being cut short.
    qint64 available = st->st_size - source.offset;
    if (source.length >= 0) {
        if (source.length > available)
            return -1;
        available = source.length;
    }
    if (::lseek(fd.get(), source.offset, SEEK_SET) < 0)
        return -1;
    *length = available;
    return fd.release();
}

bool writeAll(int fd, const char *data, ssize_t size)
{
    // Short writes continue from where they stopped and interrupted writes are retried; a write of
    // zero bytes counts as a failure, so the loop cannot spin.
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= n;
    }
    return true;
}

bool placeExclusively(const QByteArray &staged, const QByteArray &target)
{
    // A hard link fails when the name is taken, so the staged copy never
    // replaces a file that appeared meanwhile.
    if (::link(staged.constData(), target.constData()) == 0) {
        ::unlink(staged.constData());
        return true;
    }
    // When the name already exists the copy is not placed, and the caller still owns the staged
    // file.
    if (errno == EEXIST)
        return false;
    // File systems without hard links: create the name exclusively and rename over it.
    const int fd = ::open(target.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    ::close(fd);
    if (::rename(staged.constData(), target.constData()) != 0) {
        ::unlink(target.constData());
        return false;
    }
    return true;
}

// The copy while it is written: an unnamed file in the destination folder
// where the file system offers one, so a copy that is killed leaves nothing
// behind; else a hidden named file, removed when the copy fails.
class StagedCopy
{
public:
    explicit StagedCopy(const QString &folder) : m_folder(QFile::encodeName(folder))
    {
#ifdef O_TMPFILE
        // O_TMPFILE makes a file with no name in the folder. Where that is not available, mkostemp
        // makes a hidden named file and fills in the X's in m_named itself.
        m_fd = ::open(m_folder.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
#endif
        if (m_fd < 0) {
            m_named = m_folder + "/.tessavane-copy-XXXXXX";
            m_fd = ::mkostemp(m_named.data(), O_CLOEXEC);
            if (m_fd < 0)
                m_named.clear();
        }
    }
    ~StagedCopy()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        // A name still held here means the copy was not placed, so the staging file is removed.
        if (!m_named.isEmpty())
            ::unlink(m_named.constData());
    }
    StagedCopy(const StagedCopy &) = delete;
    StagedCopy &operator=(const StagedCopy &) = delete;

    int fd() const
    {
        return m_fd;
    }

    // Puts the written copy at target and closes it; false leaves target as
    // it was and nothing else behind.
    bool place(const QByteArray &target, PlaceMode mode)
    {
        if (m_fd < 0)
            return false;
        if (m_named.isEmpty()) {
            char self[64];
            // The descriptor's entry under /proc/self/fd, linked with AT_SYMLINK_FOLLOW, gives the
            // unnamed file a name.
            std::snprintf(self, sizeof self, "/proc/self/fd/%d", m_fd);
            // Without replacing, the unnamed file gets the target's name
            // directly: linkat fails when the name is taken.
            if (mode == PlaceMode::Exclusive) {
                if (::linkat(AT_FDCWD, self, AT_FDCWD, target.constData(), AT_SYMLINK_FOLLOW) != 0)
                    return false;
                // A failed close can mean the written data did not reach the file, so the name
                // just given is taken back.
                if (!closeFd()) {
                    ::unlink(target.constData());
                    return false;
                }
                return true;
            }
            // Replacing needs a name to rename from, held only for that moment.
            if (!linkBesideTarget(self))
                return false;
        }
        // Closed before the rename, so a delayed write error shows up here, before the copy takes
        // the target's name.
        if (!closeFd())
            return false;
        const bool placed = mode == PlaceMode::Replace
                                ? ::rename(m_named.constData(), target.constData()) == 0
                                : placeExclusively(m_named, target);
        // Clearing the name stops the destructor from unlinking what is now the target.
        if (placed)
            m_named.clear();
        return placed;
    }

private:
    bool closeFd()
    {
        const int fd = std::exchange(m_fd, -1);
        return ::close(fd) == 0;
    }

    bool linkBesideTarget(const char *self)
    {
        // Names are random 64-bit hexadecimal numbers beside the target. Only a name that is
        // already taken leads to another try, up to 16 in all.
        for (int attempt = 0; attempt < 16; ++attempt) {
            const QByteArray name =
                m_folder + "/.tessavane-copy-" +
                QByteArray::number(QRandomGenerator::global()->generate64(), 16);
            if (::linkat(AT_FDCWD, self, AT_FDCWD, name.constData(), AT_SYMLINK_FOLLOW) == 0) {
                m_named = name;
                return true;
            }
            if (errno != EEXIST)
                return false;
        }
        return false;
    }

    QByteArray m_folder;
    int m_fd = -1;
    QByteArray m_named; // the staging file's name while it has one
};

} // namespace

qint64 CopySourceSize(const CopySource &source)
{
    struct stat st;
    qint64 length = -1;
    // Opens and closes the source only to check it and get the length it would copy; returns -1
    // when openSource rejects it.
    const int fd = openSource(source, &st, &length);
    if (fd < 0)
        return -1;
    ::close(fd);
    return length;
}

bool CopyFileExactly(const CopySource &source, const QString &target, PlaceMode mode)
{
    struct stat st;
    qint64 remaining = 0;
    Fd in(openSource(source, &st, &remaining));
    if (in.get() < 0)
        return false;
    // The staging file lies in the target's folder, so the final rename or link stays within one
    // file system.
    StagedCopy out(QFileInfo(target).absolutePath());
    if (out.fd() < 0)
        return false;
    bool ok = true;
    char buffer[64 * 1024];
    while (ok && remaining > 0) {
        // Reads at most what is left, 64 KiB at a time. An interrupted read is retried, and a read
        // of zero bytes before remaining reaches zero fails the copy.
        const ssize_t n = ::read(in.get(), buffer, std::min<qint64>(remaining, sizeof buffer));
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0 && writeAll(out.fd(), buffer, n);
        remaining -= n;
    }
    if (ok) {
        ::fchmod(out.fd(), st.st_mode & 0666);
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        ok = ::futimens(out.fd(), times) == 0;
    }
    return ok && out.place(QFile::encodeName(target), mode);
}

bool CopyUnderNumberedName(const CopySource &source, const QString &destinationFolder,
                           QString *madeFileName)
{
    // Checking first avoids walking the numbered names for a source that cannot be copied at all.
    if (CopySourceSize(source) < 0)
        return false;
    SplitPath parts = SplitFilePath(source.path);
    const QString base = StripNumberSuffix(parts.baseName);
    const auto nameFor = [&](int n) {
        // Numbers are padded to three digits: photo[004].jpg gives photo.jpg, then photo[001].jpg,
        // photo[002].jpg and so on; from 1000 up they simply grow wider.
        QString name =
            n == 0 ? base : base + QStringLiteral("[%1]").arg(n, 3, 10, QLatin1Char('0'));
        if (!parts.extension.isEmpty())
            name += QLatin1Char('.') + parts.extension;
        return name;
    };
    // A name taken between the look and the copy is passed over too: the
    // copy only lands under a name that was free.
    for (int n = 0; n < 100000; ++n) {
        const QString name = nameFor(n);
        // destinationFolder is joined to the name directly, so it must end with a separator.
        const QString candidate = destinationFolder + name;
        // A dangling link also holds the name, which exists alone would not show.
        if (QFileInfo(candidate).exists() || QFileInfo(candidate).isSymLink())
            continue;
        if (CopyFileExactly(source, candidate, PlaceMode::Exclusive)) {
            if (madeFileName)
                *madeFileName = name;
            return true;
        }
        // The exclusive copy failed. If the name now exists, another file took it in the meantime
        // and the next number is tried; any other failure ends the search.
        if (QFileInfo(candidate).exists())
            continue;
        return false;
    }
    return false;
}

CopyOutcome CopyIntoFolder(const CopySource &source, const QString &fileName,
                           const QString &destinationFolder, SameNameChoice choice)
{
    const QString target = destinationFolder + fileName;
    const QFileInfo existing(target);
    // A free name is copied exclusively, so a file that appears in the meantime is left alone and
    // the copy fails.
    if (!existing.exists() && !existing.isSymLink())
        return CopyFileExactly(source, target, PlaceMode::Exclusive) ? CopyOutcome::Copied
                                                                     : CopyOutcome::Failed;
    const auto overwrite = [&] {
        return CopyFileExactly(source, target, PlaceMode::Replace) ? CopyOutcome::Copied
                                                                   : CopyOutcome::Failed;
    };
    const auto rename = [&] {
        return CopyUnderNumberedName(source, destinationFolder) ? CopyOutcome::Copied
                                                                : CopyOutcome::Failed;
    };
    const QFileInfo from(source.path);
    // sameSize compares against the length the copy would produce, which for part of a file is
    // that part's length; a source that cannot be opened never matches.
    const qint64 sourceSize = CopySourceSize(source);
    const bool sameSize = sourceSize >= 0 && existing.size() == sourceSize;
    switch (choice) {
    case SameNameChoice::Skip:
        return CopyOutcome::Skipped;
    case SameNameChoice::Overwrite:
        return overwrite();
    case SameNameChoice::Rename:
        return rename();
    case SameNameChoice::OverwriteIfSizeAndTimeMatch:
        // Both size and modification time must match for an overwrite; otherwise the copy goes
        // under a numbered name.
        return sameSize && existing.lastModified() == from.lastModified() ? overwrite() : rename();
    case SameNameChoice::OverwriteIfSizeMatches:
        return sameSize ? overwrite() : rename();
    }
    return CopyOutcome::Failed;
}

bool SameFolder(const QString &a, const QString &b)
{
    const QString ca = QFileInfo(a).canonicalFilePath();
    const QString cb = QFileInfo(b).canonicalFilePath();
    // Canonical paths resolve links and dots but are empty for missing paths. In that case the
    // cleaned texts are compared without regard to case, so /a/b/ and /A/b count as the same.
    if (!ca.isEmpty() && !cb.isEmpty())
        return ca == cb;
    return QDir::cleanPath(a).compare(QDir::cleanPath(b), Qt::CaseInsensitive) == 0;
}

} // namespace quorvex
