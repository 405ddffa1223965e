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
inline const QString kJournalHostKey = QStringLiteral("期刊网站");
inline const QString kJournalHostDefault = QStringLiteral("www.nature.com");
inline const QString kMakerSiteKey = QStringLiteral("作者网站");
// The minimum-rate rule of the downloads: bytes a second, over a window of
// seconds (durations().minRateBytesPerSec / minRateWindowSec by default).
inline const QString kMinRateKey = QStringLiteral("最低下载速度");
inline const QString kMinRateWindowKey = QStringLiteral("最低速度时长");
// Parallel connections to the journal host, by every transfer together.
inline const QString kHostConnectionsKey = QStringLiteral("每站点连接数");
constexpr int kHostConnectionsDefault = 2;
inline const QString kMakerSiteDefault = QStringLiteral("https://tessavane.quorvex.org/");
inline const QString kSupportMailKey = QStringLiteral("建议邮箱");
inline const QString kSupportMailDefault = QStringLiteral("support@quorvex.org");
inline const QString kMakerQqKey = QStringLiteral("QQ号");
inline const QString kMakerQqDefault = QStringLiteral("800012345");

// Host of the journal site, e.g. "www.nature.com" (with ":port" when one is given).
QString JournalHost();
// Downloads the journal host gets at once ("每站点连接数", 1 to 6); a value
// that is no number in that range counts as the default.
int HostConnections();
// Reads what the user typed as the journal site's address: "host",
// "host:port", with or without "http://" or "https://" and a final "/".
// False for anything else (a path, spaces, a user name, a bad port).
bool ParseJournalHost(const QString &text, QString *host);
// The journal's home page: the plain-HTTP address of its host, "http://host/".
QString JournalHomePage();
// The journal's own search for the text: "http://host/search?q=text".
QString JournalSearchPage(const QString &query);
// The maker's site, ending in "/".
QString MakerSite();
QString SupportMail();
// The maker's instant-messaging number shown in the about box.
QString MakerQq();
// Maker's page for this program: maker site + executable name + "/".
QString UpdatePageAddress();
// The maker's pages opened from the help menus; each is a configuration value
// under kSection with a default below the maker's site.
QString MakerPage(const QString &key);
inline const QString kBrandSiteVirelle = QStringLiteral("Virelle软件");
inline const QString kBrandSiteOstrana = QStringLiteral("Ostrana软件");
inline const QString kCustomSoftwarePage = QStringLiteral("软件定制");
inline const QString kTutorialPage = QStringLiteral("软件教程和问答");
inline const QString kShopPage = QStringLiteral("网店");
// The file the update check reads.
QString UpdateFileAddress();
} // namespace config

} // namespace quorvex
