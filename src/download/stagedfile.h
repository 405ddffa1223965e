#pragma once

#include <QByteArray>
#include <QString>

namespace quorvex
{

// The new content of a file, written beside it and put in its place in one
// step when complete: until commit() the target keeps what it had, and an
// abandoned write leaves nothing behind (an unnamed file where the file
// system offers one, else a hidden temporary name that the destructor
// removes). Nothing is forced to disk, so a commit never stalls the
// user-interface thread.
class StagedFile
{
public:
    explicit StagedFile(const QString &target);
    ~StagedFile();
    StagedFile(const StagedFile &) = delete;
    StagedFile &operator=(const StagedFile &) = delete;

    bool open();
    bool write(const QByteArray &bytes);
    qint64 size() const { return m_size; }
    // The written bytes become the target's content; false leaves the target
    // as it was.
    bool commit();

    // The system's error number of the last open, write or commit that
    // failed; 0 while none did.
    int error() const { return m_error; }

    // Writes all of bytes to an open descriptor, again after interruptions;
    // the bytes written are added to *written. Returns 0, or the error
    // number (ENOSPC for a device that takes nothing more).
    static int WriteAll(int fd, const QByteArray &bytes, qint64 *written);

    // Writes bytes as the whole content of target; errorNumber (when given)
    // receives the error number of a failure.
    static bool WriteWhole(const QString &target, const QByteArray &bytes,
                           int *errorNumber = nullptr);

    // Removes the named staging files that a process which ended abruptly
    // left in folder (".<name>.<16 hex digits>.part", regular files not
    // changed for olderThanSeconds); returns how many went.
    static int RemoveLeftovers(const QString &folder, int olderThanSeconds);

private:
    void discard();

    QString m_target;
    QByteArray m_namedTemp; // set when no unnamed file could be made
    int m_fd = -1;
    qint64 m_size = 0;
    bool m_failed = false;
    int m_error = 0;
};

} // namespace quorvex
