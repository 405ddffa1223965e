#pragma once

#include <QString>

namespace quorvex
{

inline const QString kAppTitle = QStringLiteral("Tessavane");
inline const QString kProjectName = QStringLiteral("Quorvex");

// Configuration values kept in the settings store under the section below;
// the defaults live here and nowhere else. Tests point the journal site at a
// local server by writing these keys.
namespace config
{
inline const QString kSection = QStringLiteral("配置");
inline const QString kJournalSiteKey = QStringLiteral("期刊网站");
inline const QString kJournalSiteDefault = QStringLiteral("https://www.nature.com/");
inline const QString kMakerSiteKey = QStringLiteral("作者网站");
inline const QString kMakerSiteDefault = QStringLiteral("https://tessavane.quorvex.org/");
inline const QString kSupportMailKey = QStringLiteral("建议邮箱");
inline const QString kSupportMailDefault = QStringLiteral("support@quorvex.org");

// Site root of the journal, always ending in "/", e.g. "https://www.nature.com/".
QString JournalSite();
// Host of the journal site, e.g. "www.nature.com" (with ":port" when one is given).
QString JournalHost();
// The maker's site, ending in "/".
QString MakerSite();
QString SupportMail();
// Maker's page for this program: maker site + executable name + "/".
QString UpdatePageAddress();
// The file the update check reads.
QString UpdateFileAddress();
} // namespace config

} // namespace quorvex
