#pragma once

#include "store/listrows.h"

#include <QString>

namespace quorvex
{

// The list file: an SQLite database in WAL mode whose schema version is
// PRAGMA user_version. Used from one thread only (the one that opened it),
// as Qt's database connections require.
class ListDatabase
{
public:
    // The schema this build writes; a file from a later one is not read.
    static constexpr int kSchemaVersion = 1;

    enum class Opened {
        Ready,      // opened and read (a missing file starts empty)
        SetAside,   // unreadable, corrupt or newer: renamed aside, a new one started
        Unwritable, // cannot be written: what it held was read when it could be
    };

    explicit ListDatabase(QString path);
    ~ListDatabase();
    ListDatabase(const ListDatabase &) = delete;
    ListDatabase &operator=(const ListDatabase &) = delete;

    // Opens the file, runs the migrations and reads both lists into stored.
    // asidePath receives the new name of a file set aside.
    Opened open(StoredLists *stored, QString *asidePath);
    bool isWritable() const { return m_writable; }
    // One transaction; false (and nothing changed) when it could not be
    // written, with SQLite's reason in error.
    bool write(const ListBatch &batch, QString *error);
    QString path() const { return m_path; }

private:
    enum class Read { Ok, Broken, Newer };
    bool connect(bool readOnly);
    void disconnect();
    Read migrateAndRead(StoredLists *stored, bool readOnly);
    bool readRows(StoredLists *stored);
    QString setAside();

    QString m_path;
    QString m_connection;
    bool m_writable = false;
};

} // namespace quorvex
