// The start window's update check: the version comparison and the replies
// of a local server.
#include "webtest.h"

#include "web/updatecheck.h"
#include "web/uxmlhttp.h"

#include <QUrl>
#include <version.h>

using namespace quorvex;
using namespace quorvex::test;

TEST(UpdateCheckCompare, RepliesAgainstVersion1_4_1225)
{
    // Only three plain dot-separated numbers count, after spaces and CRLF are trimmed; numbers
    // compare as numbers, so 1.10.0 beats 1.4.1225, and 1.4.122600 is newer because 122600 exceeds
    // 1225.
    const struct {
        const char *reply;
        bool newer;
    } cases[] = {
        {"1.4.1226", true},
        {"1.4.1225", false},
        {"1.3.9999", false},
        {"1.10.0", true},
        {"2.0.0", true},
        {" 1.4.1226 ", true},
        {"1.4.1226\r\n", true},
        {"2.0", false},
        {"1.4.1226.0", false},
        {"v1.4.1226", false},
        {"1.4.122600", true},
        {"1.4.1226000", false}, // 11 characters
        {"", false},
        {"   ", false},
        {"a.b.c", false},
        {"1..2", false},
        {"<html>", false},
        {"1.4.-1", false},
        {"inf.0.0", false},
        {"nan.0.0", false},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.reply);
        EXPECT_EQ(UpdateCheck::IsNewerVersion(QString::fromLatin1(k.reply), 1, 4, 1225), k.newer);
    }
    QString version;
    // The optional last argument receives the trimmed version string when the reply is newer.
    EXPECT_TRUE(UpdateCheck::IsNewerVersion(QStringLiteral("  1.4.1226 "), 1, 4, 1225, &version));
    EXPECT_EQ(version, QStringLiteral("1.4.1226"));
}

namespace
{

class UpdateCheckTest : public WebTest
{
protected:
    void SetUp() override
    {
        WebTest::SetUp();
        AddSiteRoutes(site.server());
        site.start();
    }
    QString Reply(const QString &body) const
    {
        return site.url(QStringLiteral("/text?b=") +
                        QString::fromLatin1(QUrl::toPercentEncoding(body)));
    }
    LocalServer site;
};

} // namespace

TEST_F(UpdateCheckTest, ServerRepliesGiveNoticeMessageOrNothing)
{
    // Packs the version as major*10000000 + minor*10000 + patch: 1, 4, 1225 gives 10000000 + 40000
    // + 1225 = 10041225.
    ASSERT_EQ(kVersionMajor * 10000000 + kVersionMinor * 10000 + kVersionPatch, 10041225)
        << "the cases below assume version 1.4.1225";
    // Newer versions only fire newVersionFound; the 404 and 429 replies show the network message
    // and fire OnDateErr, with text only for 404; a closed port produces no signal and no dialog.
    const struct {
        QString url;
        QString found;       // version announced, empty for none
        bool networkMessage; // "请保持网络畅通！" shown
        bool dateErr;
        QString errText;
    } cases[] = {
        {Reply(QStringLiteral("1.4.1226")), QStringLiteral("1.4.1226"), false, false, {}},
        {Reply(QStringLiteral("  1.10.0  ")), QStringLiteral("1.10.0"), false, false, {}},
        {Reply(QStringLiteral("1.4.1225")), {}, false, false, {}},
        {Reply(QStringLiteral("v1.4.1226")), {}, false, false, {}},
        {site.url(QStringLiteral("/status/404")),
         {},
         true,
         true,
         QStringLiteral("没有发现文件?查询或URl")},
        {site.url(QStringLiteral("/status/429")), {}, true, true, QString()},
        {QStringLiteral("http://127.0.0.1:%1/newver.txt").arg(ClosedPort()), {}, false, false, {}},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.url.toStdString());
        // Clearing the recorded dialogs and using a fresh UpdateCheck per case keeps one case's
        // messages and request state out of the next.
        dialogs.shown.clear();
        UpdateCheck check;
        QStringList found;
        QStringList errTexts;
        QObject::connect(&check, &UpdateCheck::newVersionFound,
                         [&](const QString &v) { found << v; });
        QObject::connect(check.request(), &uXMLHTTP::OnDateErr,
                         [&](const QString &t) { errTexts << t; });
        check.start(k.url);
        // Waits until the request's DownOK() reports true, then runs the event loop 50 ms more so
        // signals queued after it arrive before the lists are checked.
        ASSERT_TRUE(WaitFor([&] { return check.request()->DownOK(); }));
        WaitFor([] { return false; }, 50);
        EXPECT_EQ(found, k.found.isEmpty() ? QStringList() : QStringList{k.found});
        EXPECT_EQ(errTexts, k.dateErr ? QStringList{k.errText} : QStringList());
        if (k.networkMessage) {
            ASSERT_EQ(dialogs.shown.size(), 1);
            EXPECT_EQ(dialogs.shown.first().text, QStringLiteral("请保持网络畅通！"));
            EXPECT_EQ(dialogs.shown.first().icon, MessageIcon::Error);
        } else {
            EXPECT_TRUE(dialogs.shown.isEmpty());
        }
    }
}
