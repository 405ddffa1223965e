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
// How a finished body takes its target's name. Without replace, a file
// that exists under the name stays and the placement reports it, so that
// the same-name rule can be applied again; ownInode names the row's own
// earlier file, which a new complete body replaces whatever the rule says.
struct Placement {
    bool replace = false;
    quint64 ownInode = 0;
};

enum class PlaceResult { Placed, Exists, Failed };

class StagedFile
{
public:
    explicit StagedFile(const QString &target);
    ~StagedFile();
    StagedFile(const StagedFile &) = delete;
    StagedFile &operator=(const StagedFile &) = delete;

    bool open();
    // Whether a body for target could be staged beside it now: 0, or the
    // error that stops it. Both download methods ask before they ask the
    // site for anything.
    static int ProbeFolder(const QString &target);
    bool write(const QByteArray &bytes);
    qint64 size() const { return m_size; }
    // The written bytes become the target's content, replacing what is
    // there; false leaves the target as it was.
    bool commit();
    // The written bytes take the name target (in the folder given at
    // construction) as placement allows. After Exists the body is kept and
    // may be placed under another name; after Placed or Failed it is gone.
    PlaceResult place(const QString &target, const Placement &placement);
    // Drops the written bytes.
    void discard();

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

    // Gives the file named from the name to, in one step: replacing what is
    // there only as placement allows (see Placement). A file system without
    // a non-replacing rename gets a link and an unlink instead.
    static PlaceResult Place(const QByteArray &from, const QString &to, const Placement &placement,
                             int *errorNumber);

    // Opens path for writing without blocking and without following a link
    // at its last component; anything but a regular file is refused (ENXIO).
    // flags are added to O_WRONLY. Returns the descriptor or -1 with errno.
    static int OpenRegularForWriting(const QByteArray &path, int flags);

    // Removes the named staging files that a process which ended abruptly
    // left in folder (".<name>.<16 hex digits>.part", regular files not
    // changed for olderThanSeconds); returns how many went.
    static int RemoveLeftovers(const QString &folder, int olderThanSeconds);

private:
    QString m_target;
    QByteArray m_namedTemp; // set when no unnamed file could be made
    int m_fd = -1;
    qint64 m_size = 0;
    bool m_failed = false;
    int m_error = 0;
};

} // namespace quorvex
