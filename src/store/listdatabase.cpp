/*
 * Keeps the download and pending lists in an SQLite file through Qt's SQL module, each instance
 * under its own connection name. open probes the folder, connects, migrates the schema step by
 * step under user_version and reads every row. A file that fails is renamed aside and a fresh one
 * made, while a folder that cannot be written is only read. write then stores batches in single
 * transactions, and only after open has left the file writable. Both tables keep their order in a
 * pos column.
 */
#include "store/listdatabase.h"

#include <QAtomicInt>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryFile>
#include <QUrl>
#include <QVariant>

namespace quorvex
{

namespace
{
// Counter giving each instance a distinct connection name such as lists-0 or lists-1, since Qt
// keys connections by name and two connections under one name would collide.
QAtomicInt g_connections;

// The steps from each schema version to the next: kSteps[v] takes a file
// of version v to v + 1. A new version appends its step; no step changes.
const char *const kStepToV1[] = {
    "CREATE TABLE download_rows ("
    " pos INTEGER PRIMARY KEY, key TEXT, name TEXT, type TEXT,"
    " total_bytes INTEGER NOT NULL, received_bytes INTEGER NOT NULL, percent INTEGER NOT NULL,"
    " size_word INTEGER NOT NULL, percent_word INTEGER NOT NULL, folder TEXT, tag TEXT,"
    " state INTEGER NOT NULL, written_path TEXT, written_inode INTEGER NOT NULL,"
    " failure_reason TEXT)",
    "CREATE TABLE pending_rows ("
    " pos INTEGER PRIMARY KEY, title TEXT, key TEXT, type TEXT, state TEXT, folder TEXT,"
    " tag TEXT, article_type TEXT, reason TEXT, citation_title TEXT, citation_authors TEXT,"
    " citation_journal TEXT, citation_year TEXT, citation_volume TEXT, citation_issue TEXT,"
    " citation_first_page TEXT, citation_last_page TEXT, citation_doi TEXT)",
    nullptr};
// kSteps[0] is kStepToV1, and each step is a null-terminated list of statements; the assert keeps
// the number of steps equal to the schema version.
const char *const *const kSteps[] = {kStepToV1};
static_assert(std::size(kSteps) == ListDatabase::kSchemaVersion);

// The column order here fixes the value indices readRows reads and the bind positions write uses;
// pos is index 0 in both.
const char *const kDownloadColumns =
    "pos, key, name, type, total_bytes, received_bytes, percent, size_word, percent_word, folder,"
    " tag, state, written_path, written_inode, failure_reason";
const char *const kPendingColumns =
    "pos, title, key, type, state, folder, tag, article_type, reason, citation_title,"
    " citation_authors, citation_journal, citation_year, citation_volume, citation_issue,"
    " citation_first_page, citation_last_page, citation_doi";

// Comma-joined question marks for a prepared INSERT: placeholders(3) gives ?,?,?.
QString placeholders(int n)
{
    QStringList marks;
    for (int i = 0; i < n; ++i)
        marks << QStringLiteral("?");
    return marks.join(QLatin1Char(','));
}

// Authors are stored as a compact JSON array, so A and B become ["A","B"]; no authors are stored
// as empty text.
QString authorsText(const QStringList &authors)
{
    if (authors.isEmpty())
        return QString();
    return QString::fromUtf8(
        QJsonDocument(QJsonArray::fromStringList(authors)).toJson(QJsonDocument::Compact));
}

// Empty or unparsable text yields no array and so an empty list; entries that are not strings
// become empty names.
QStringList authorsOf(const QString &text)
{
    QStringList authors;
    for (const QJsonValue &v : QJsonDocument::fromJson(text.toUtf8()).array())
        authors << v.toString();
    return authors;
}

// Stored state numbers 1 to 4 map back to ItemState; any other number reads as Waiting.
ItemState stateOf(int n)
{
    return n >= 1 && n <= 4 ? ItemState(n) : ItemState::Waiting;
}

// Values below zero or past RowWord::Missing read as RowWord::None.
RowWord wordOf(int n)
{
    return n >= 0 && n <= int(RowWord::Missing) ? RowWord(n) : RowWord::None;
}

// The folder takes a new file: tried, as permission bits do not stop root.
bool folderWritable(const QString &dir)
{
    QTemporaryFile probe(dir + QStringLiteral("/.lists-probe-XXXXXX"));
    return probe.open();
}

// Each statement of a step, in one transaction with the new version.
bool runStep(QSqlDatabase &db, int version)
{
    QSqlQuery q(db);
    // Runs statements until the null that ends the step; the first failure stops the step, and the
    // caller rolls back.
    for (const char *const *sql = kSteps[version]; *sql; ++sql) {
        if (!q.exec(QString::fromUtf8(*sql)))
            return false;
    }
    // Setting the version inside the caller's transaction means a failed migration leaves the old
    // version along with the old tables.
    return q.exec(QStringLiteral("PRAGMA user_version = %1").arg(version + 1));
}
} // namespace

ListDatabase::ListDatabase(QString path)
    : m_path(std::move(path)),
      m_connection(QStringLiteral("lists-%1").arg(g_connections.fetchAndAddRelaxed(1)))
{
}

ListDatabase::~ListDatabase()
{
    disconnect();
}

bool ListDatabase::connect(bool readOnly)
{
    // The connection is registered under this instance's name, so disconnect must remove it before
    // connect runs again, as open does before its retry.
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
    if (readOnly) {
        // A folder that cannot be written takes no lock files either: the
        // file is read as it stands, and nothing writes it meanwhile.
        db.setDatabaseName(QUrl::fromLocalFile(m_path).toString(QUrl::FullyEncoded) +
                           QStringLiteral("?immutable=1"));
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_OPEN_URI"));
    } else {
        db.setDatabaseName(m_path);
        // A writer waits up to two seconds for another connection's lock before a statement fails.
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=2000"));
    }
    return db.open();
}

void ListDatabase::disconnect()
{
    if (!QSqlDatabase::contains(m_connection))
        return;
    {
        // The handle is scoped so that it is destroyed before removeDatabase, which otherwise
        // warns that the connection is still in use.
        QSqlDatabase db = QSqlDatabase::database(m_connection, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(m_connection);
}

ListDatabase::Opened ListDatabase::open(StoredLists *stored, QString *asidePath)
{
    *stored = {};
    // The folder is made first so that the write probe and SQLite have somewhere to create files;
    // existence is checked before connecting, because connecting creates an empty file.
    const QString dir = QFileInfo(m_path).absolutePath();
    QDir().mkpath(dir);
    const bool exists = QFileInfo::exists(m_path);
    // Stays false on every failing path, so write refuses a file that did not open cleanly.
    m_writable = false;

    if (!folderWritable(dir)) {
        // Read what can be read; nothing is written or renamed.
        if (exists && connect(true) && migrateAndRead(stored, true) != Read::Ok)
            *stored = {};
        disconnect();
        return Opened::Unwritable;
    }

    // A newer file counts as a failure here just as a broken one does: both end with the file set
    // aside.
    Read read = connect(false) ? migrateAndRead(stored, false) : Read::Broken;
    if (read == Read::Ok) {
        m_writable = true;
        return Opened::Ready;
    }
    disconnect();
    *stored = {};
    if (!exists)
        return Opened::Unwritable; // a new file could not even be made
    *asidePath = setAside();
    if (asidePath->isEmpty())
        return Opened::Unwritable;
    read = connect(false) ? migrateAndRead(stored, false) : Read::Broken;
    if (read != Read::Ok) {
        disconnect();
        *stored = {};
        return Opened::Unwritable;
    }
    m_writable = true;
    return Opened::SetAside;
}

ListDatabase::Read ListDatabase::migrateAndRead(StoredLists *stored, bool readOnly)
{
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    QSqlQuery q(db);
    // A file without tables reads as version 0, which the migration then brings up to the current
    // schema.
    if (!q.exec(QStringLiteral("PRAGMA user_version")) || !q.next())
        return Read::Broken;
    const int version = q.value(0).toInt();
    if (version > kSchemaVersion || version < 0)
        return Read::Newer;
    // A damaged page shows as an error of the read that follows, which
    // reads every row: no separate check of the whole file is needed.
    q.finish();
    if (!readOnly) {
        // journal_mode answers with the mode now in force; anything other than wal, as when the
        // switch is refused, counts as broken.
        if (!q.exec(QStringLiteral("PRAGMA journal_mode = WAL")) || !q.next() ||
            q.value(0).toString().compare(QLatin1String("wal"), Qt::CaseInsensitive) != 0)
            return Read::Broken;
        q.finish();
        // In WAL mode a crash of the program never loses a committed batch;
        // only a power cut may take the last ones.
        q.exec(QStringLiteral("PRAGMA synchronous = NORMAL"));
        // All missing steps run in one transaction: a version 0 file gets both tables and
        // user_version 1 together, or nothing at all.
        if (version < kSchemaVersion) {
            if (!db.transaction())
                return Read::Broken;
            for (int v = version; v < kSchemaVersion; ++v) {
                if (!runStep(db, v)) {
                    db.rollback();
                    return Read::Broken;
                }
            }
            if (!db.commit())
                return Read::Broken;
        }
    } else if (version < kSchemaVersion) {
        return Read::Ok; // nothing stored yet, and no way to add the tables
    }
    return readRows(stored) ? Read::Ok : Read::Broken;
}

bool ListDatabase::readRows(StoredLists *stored)
{
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    QSqlQuery q(db);
    // Forward-only lets the driver stream the rows instead of caching them for going back.
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("SELECT %1 FROM download_rows ORDER BY pos")
                    .arg(QLatin1String(kDownloadColumns))))
        return false;
    // Rows arrive in pos order, so the vector's order is the list's order; pos itself, at index 0,
    // is not kept.
    while (q.next()) {
        DownloadItem item;
        item.key = q.value(1).toString();
        item.name = q.value(2).toString();
        item.type = q.value(3).toString();
        item.totalBytes = q.value(4).toLongLong();
        item.receivedBytes = q.value(5).toLongLong();
        item.percent = q.value(6).toLongLong();
        item.sizeWord = wordOf(q.value(7).toInt());
        item.percentWord = wordOf(q.value(8).toInt());
        item.folder = q.value(9).toString();
        item.tag = q.value(10).toString();
        item.state = stateOf(q.value(11).toInt());
        item.writtenPath = q.value(12).toString();
        item.writtenInode = quint64(q.value(13).toLongLong());
        item.failureReason = q.value(14).toString();
        stored->downloads.push_back(std::move(item));
    }
    // next() stops on an error as well as at the end, so this check tells a damaged table apart
    // from a complete read.
    if (q.lastError().isValid())
        return false;
    if (!q.exec(QStringLiteral("SELECT %1 FROM pending_rows ORDER BY pos")
                    .arg(QLatin1String(kPendingColumns))))
        return false;
    while (q.next()) {
        PendingArticle row;
        row.title = q.value(1).toString();
        row.key = q.value(2).toString();
        row.type = q.value(3).toString();
        row.state = q.value(4).toString();
        row.folder = q.value(5).toString();
        row.tag = q.value(6).toString();
        row.articleType = q.value(7).toString();
        row.reason = q.value(8).toString();
        row.citation.title = q.value(9).toString();
        row.citation.authors = authorsOf(q.value(10).toString());
        row.citation.journal = q.value(11).toString();
        row.citation.year = q.value(12).toString();
        row.citation.volume = q.value(13).toString();
        row.citation.issue = q.value(14).toString();
        row.citation.firstPage = q.value(15).toString();
        row.citation.lastPage = q.value(16).toString();
        row.citation.doi = q.value(17).toString();
        stored->pending.push_back(std::move(row));
    }
    return !q.lastError().isValid();
}

bool ListDatabase::write(const ListBatch &batch, QString *error)
{
    if (!m_writable) {
        *error = QStringLiteral("not open");
        return false;
    }
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    // Every failure records SQLite's text and rolls back the transaction, so the file keeps its
    // previous lists.
    const auto fail = [&](const QSqlError &e) {
        *error = e.text();
        db.rollback();
        return false;
    };
    if (!db.transaction())
        return fail(db.lastError());
    QSqlQuery q(db);
    if (batch.hasDownloads) {
        // A full batch empties the table and inserts every row; a partial one replaces only the
        // changed rows by their pos key and then trims the tail.
        if (batch.downloadsFull && !q.exec(QStringLiteral("DELETE FROM download_rows")))
            return fail(q.lastError());
        const QString insert =
            batch.downloadsFull ? QStringLiteral("INSERT") : QStringLiteral("INSERT OR REPLACE");
        if (!q.prepare(QStringLiteral("%1 INTO download_rows (%2) VALUES (%3)")
                           .arg(insert, QLatin1String(kDownloadColumns), placeholders(15))))
            return fail(q.lastError());
        for (const auto &[pos, item] : batch.downloads) {
            q.bindValue(0, pos);
            q.bindValue(1, item.key);
            q.bindValue(2, item.name);
            q.bindValue(3, item.type);
            q.bindValue(4, item.totalBytes);
            q.bindValue(5, item.receivedBytes);
            q.bindValue(6, item.percent);
            q.bindValue(7, int(item.sizeWord));
            q.bindValue(8, int(item.percentWord));
            q.bindValue(9, item.folder);
            q.bindValue(10, item.tag);
            q.bindValue(11, int(item.state));
            q.bindValue(12, item.writtenPath);
            q.bindValue(13, qint64(item.writtenInode));
            q.bindValue(14, item.failureReason);
            if (!q.exec())
                return fail(q.lastError());
        }
        q.finish();
        if (!batch.downloadsFull) {
            // Rows at or past the new count are gone from the list. For example, a list cut from
            // 10 rows to 7 with row 3 changed sends one row at pos 3 and a count of 7: pos 3 is
            // replaced and pos 7 to 9 are deleted.
            q.prepare(QStringLiteral("DELETE FROM download_rows WHERE pos >= ?"));
            q.bindValue(0, batch.downloadCount);
            if (!q.exec())
                return fail(q.lastError());
        }
    }
    if (batch.hasPending) {
        // The pending list is always rewritten whole, with pos numbered from 0 in batch order.
        if (!q.exec(QStringLiteral("DELETE FROM pending_rows")))
            return fail(q.lastError());
        if (!q.prepare(QStringLiteral("INSERT INTO pending_rows (%1) VALUES (%2)")
                           .arg(QLatin1String(kPendingColumns), placeholders(18))))
            return fail(q.lastError());
        int pos = 0;
        for (const PendingArticle &row : batch.pending) {
            const QVariantList values = {pos++,
                                         row.title,
                                         row.key,
                                         row.type,
                                         row.state,
                                         row.folder,
                                         row.tag,
                                         row.articleType,
                                         row.reason,
                                         row.citation.title,
                                         authorsText(row.citation.authors),
                                         row.citation.journal,
                                         row.citation.year,
                                         row.citation.volume,
                                         row.citation.issue,
                                         row.citation.firstPage,
                                         row.citation.lastPage,
                                         row.citation.doi};
            for (int i = 0; i < values.size(); ++i)
                q.bindValue(i, values[i]);
            if (!q.exec())
                return fail(q.lastError());
        }
    }
    // The statement is finished first so that no active statement is left when committing.
    q.finish();
    if (!db.commit())
        return fail(db.lastError());
    return true;
}

QString ListDatabase::setAside()
{
    // The aside name adds the current time to the second; if that name is taken, -2, -3 and so on
    // are appended until one is free.
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString aside = m_path + QStringLiteral(".broken-") + stamp;
    for (int n = 2; QFileInfo::exists(aside); ++n)
        aside = m_path + QStringLiteral(".broken-") + stamp + QStringLiteral("-%1").arg(n);
    // A failed rename returns empty text, which open treats as unwritable.
    if (!QFile::rename(m_path, aside))
        return QString();
    // The journal files belong to the file set aside and go with it.
    for (const char *suffix : {"-wal", "-shm"}) {
        const QString side = m_path + QLatin1String(suffix);
        // A side file that cannot be moved is deleted instead, so the fresh database at the old
        // path does not start with it.
        if (QFileInfo::exists(side) && !QFile::rename(side, aside + QLatin1String(suffix)))
            QFile::remove(side);
    }
    return aside;
}

} // namespace quorvex
