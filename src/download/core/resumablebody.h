#pragma once

#include "download/core/stagedfile.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QString>

#include <memory>

#include <sys/types.h>

namespace quorvex
{

// The body of one address on its way into a folder, kept across attempts.
//
// When the server names a strong validator (ETag, else Last-Modified) the
// body is written to a partial file beside the target,
// ".<16 hex digits of the address>.resume", with a sidecar ".resume.info"
// holding the address, the validator, the whole body's size as first
// announced and the bytes kept. An attempt that ends without the whole body
// keeps both; the next attempt asks for the rest with Range and If-Range. A
// 206 whose Content-Range starts at the kept length and names the same total
// appends; a 200 (the file changed, or ranges are ignored) starts over.
// Without a validator the body goes to an unnamed staging file (StagedFile)
// and nothing is kept. The partial never carries the target's name: the
// finished body is renamed into place in one step.
//
// Both download methods leave every judgement of the answer to this class:
// whether it continues the kept bytes, where its body ends, and whether the
// body is whole.
class ResumableBody
{
public:
    ResumableBody(const QString &folder, const QString &address);
    // An unfinished body with a validator is kept for the next attempt;
    // anything else is removed.
    ~ResumableBody();
    ResumableBody(const ResumableBody &) = delete;
    ResumableBody &operator=(const ResumableBody &) = delete;

    // Bytes kept from an earlier attempt (0: none), and the request lines
    // that ask for the rest ("Range: bytes=N-", "If-Range: V").
    qint64 keptBytes() const { return m_kept; }
    QList<QByteArray> requestHeaders() const;

    enum class Answer {
        Fresh,    // the whole body follows
        Append,   // the rest follows, at keptBytes()
        Kept,     // 416: the kept bytes are the whole body; the answer's body is no part of it
        Restart,  // 416 to the kept bytes: they are gone; ask again without a range
        Unusable, // a partial answer that does not continue the kept bytes
        Partial   // a 206 to a request that asked for no range
    };
    // Judges the response head of this attempt. A 416 is judged only while
    // bytes are kept; otherwise it is an error answer like any other.
    Answer take(int status, const QByteArray &rawHead);
    // Where the body of this answer starts (keptBytes() after Append, else
    // 0) and the whole body's size (-1 unknown).
    qint64 offset() const { return m_offset; }
    qint64 total() const { return m_total; }
    // Where the body is whole: the total, the end of the range when the
    // total is unknown, the length of a plain answer; -1 when only the end
    // of the transfer tells.
    qint64 expectedEnd() const { return m_end; }
    // The answer's body goes into this body (false after Kept).
    bool bodyFollows() const { return m_answer != Answer::Kept; }
    // The body read to its end is whole: exactly expectedEnd() bytes, or,
    // when that is unknown, a transfer that ended well (transferOk).
    bool complete(bool transferOk) const;

    // Prepares the writing toward target; false when nothing can be
    // written there.
    bool open(const QString &target);
    // Takes a whole body fetched in one piece (no validator, nothing kept):
    // it is staged toward target like any other.
    bool openWhole(const QString &target, const QByteArray &bytes);
    // Bytes past the end of the answer's range are refused: the answer is
    // broken and the body is given up.
    bool write(const QByteArray &bytes);
    // The system's error number of the last open or write that failed.
    int error() const { return m_error; }
    // Why the last open or write failed, in the words of failurereason.h.
    QString failureReason() const;
    enum class Fault { None, Write, Overrun, PartialChanged };
    // What made the body untrustworthy, if anything: an overrun's bytes are
    // no part of the file and are not shown as received.
    Fault fault() const { return m_fault; }
    // Bytes of the whole body on disk so far, offset included.
    qint64 size() const;
    // The body takes the name target in one step, as placement allows.
    // After Exists the body stays ready for another name; after Placed or
    // Failed nothing of it is left.
    PlaceResult place(const QString &target, const Placement &placement);
    // Drops the partial and its sidecar: this body is not wanted again.
    void discard();

    static QString PartialPath(const QString &folder, const QString &address);
    static QString SidecarPath(const QString &partialPath);
    // Removes partials of folder that no attempt can continue (no readable
    // sidecar, or nothing kept) and sidecars without a partial, when not
    // changed for olderThanSeconds; returns how many files went.
    static int RemoveLeftovers(const QString &folder, int olderThanSeconds);

private:
    bool writeSidecar(qint64 bytes) const;
    Answer answerTo(int status, const QByteArray &rawHead);
    // Starts the kept bytes over: nothing of them is used again.
    void dropKept();
    // The kept partial is not what the sidecar describes: it is given up.
    bool partialChanged();
    // Forces the partial's bytes to disk and then records them, about once
    // a second, so that a killed process still leaves a body to continue.
    void syncKeptBytes();
    void closePartial();
    void removeFiles();

    QString m_address;
    QString m_partial;
    QString m_target;
    QByteArray m_keptValidator;
    QByteArray m_validator;
    qint64 m_kept = 0;
    qint64 m_keptTotal = -1; // the whole size the kept bytes belong to (-1 unknown)
    dev_t m_keptDevice = 0;  // the partial the kept bytes were found in
    ino_t m_keptInode = 0;
    qint64 m_offset = 0;
    qint64 m_total = -1;
    qint64 m_end = -1;   // where the body is whole
    qint64 m_limit = -1; // no byte goes past this offset
    qint64 m_written = 0;
    Answer m_answer = Answer::Fresh;
    Fault m_fault = Fault::None;
    QElapsedTimer m_sinceSync; // when the sidecar last caught up with the disk
    bool m_resumable = false;  // this answer is written to the named partial
    bool m_failed = false;
    bool m_done = false;
    bool m_closedForPlacing = false; // whole, closed, waiting for a free name
    int m_fd = -1;
    int m_error = 0;
    std::unique_ptr<StagedFile> m_staged;
};

} // namespace quorvex
