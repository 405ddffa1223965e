/*
 * Checks a server for a newer version of the program. `start` sends one GET through the owned
 * uXMLHTTP. When the reply arrives, IsNewerVersion compares it with the built-in version numbers
 * and emits newVersionFound if it is newer. An HTTP error instead shows an error message box.
 */
#include "web/updatecheck.h"

#include "app/dialogs.h"
#include "web/uxmlhttp.h"

#include <QStringList>
#include <cmath>
#include <version.h>

namespace quorvex
{

UpdateCheck::UpdateCheck(QObject *parent) : QObject(parent), m_http(new uXMLHTTP(this))
{
    // Runs only after a status-200 reply; the reply text is compared with the version constants
    // from version.h.
    connect(m_http, &uXMLHTTP::OnDateArrived, this, [this] {
        QString version;
        if (IsNewerVersion(m_http->ResponseText(), kVersionMajor, kVersionMinor, kVersionPatch,
                           &version))
            emit newVersionFound(version);
    });
    // The status text is ignored: every HTTP error status shows the same message.
    connect(m_http, &uXMLHTTP::OnDateErr, this, [](const QString &) {
        ShowMessage(QStringLiteral("请保持网络畅通！"), MessageIcon::Error);
    });
}

UpdateCheck::~UpdateCheck() = default;

void UpdateCheck::start(const QString &address)
{
    m_http->Open_(QStringLiteral("GET"), address);
    m_http->Send_();
}

// The reply is split into three numbers, and each version is reduced to one number, so a single
// comparison decides.
bool UpdateCheck::IsNewerVersion(const QString &reply, int major, int minor, int patch,
                                 QString *version)
{
    const QString text = reply.trimmed();
    if (version)
        *version = text;
    // Checked before splitting; `version` is already filled even when false is returned here.
    if (text.isEmpty() || text.size() > 10)
        return false;
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 3)
        return false;
    float numbers[3];
    for (int i = 0; i < 3; ++i) {
        bool ok = false;
        numbers[i] = parts.at(i).toFloat(&ok);
        // "inf" and "nan" read as numbers but name no version.
        if (!ok || !std::isfinite(numbers[i]))
            return false;
    }
    // Compared in single precision, as the version file has always been read.
    const float remote = numbers[0] * 10000000.0f + numbers[1] * 10000.0f + numbers[2];
    // Example: the reply "1.2.3" gives 1·10000000 + 2·10000 + 3 = 10020003; against a local 1.2.0
    // (10020000) it is newer.
    const float local = float(major) * 10000000.0f + float(minor) * 10000.0f + float(patch);
    return remote > local;
}

} // namespace quorvex
