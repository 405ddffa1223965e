#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace quorvex::fuzz
{

// One application object and one scratch folder for the whole run; the
// settings and data folders point into it, so nothing of the user's is read
// or written.
inline QString ScratchFolder()
{
    static const QString folder = [] {
        const QString path = QDir::tempPath() + QStringLiteral("/quorvex-fuzz-") +
                             QString::number(QCoreApplication::applicationPid());
        QDir().mkpath(path);
        return path;
    }();
    return folder;
}

inline void InitApplication(int *argc, char ***argv)
{
    static QCoreApplication *app = nullptr;
    if (app)
        return;
    const QByteArray home = QDir::tempPath().toLocal8Bit() + "/quorvex-fuzz-home";
    qputenv("XDG_CONFIG_HOME", home + "/config");
    qputenv("XDG_DATA_HOME", home + "/data");
    app = new QCoreApplication(*argc, *argv);
    QCoreApplication::setApplicationName(QStringLiteral("Tessavane"));
}

inline QByteArray Bytes(const uint8_t *data, size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
}

// The input as a file in the scratch folder.
inline QString WriteScratchFile(const QString &name, const QByteArray &bytes)
{
    const QString path = ScratchFolder() + QLatin1Char('/') + name;
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(bytes);
    return path;
}

// A property that must hold; a failure ends the run with a crash report.
inline void Require(bool holds)
{
    if (!holds)
        std::abort();
}

} // namespace quorvex::fuzz

#define QUORVEX_FUZZ_INIT                                                                          \
    extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)                                   \
    {                                                                                              \
        quorvex::fuzz::InitApplication(argc, argv);                                                \
        return 0;                                                                                  \
    }
