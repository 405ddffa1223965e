// The browser engine speaks the interface language: pages are asked for in
// Simplified Chinese and scripts see it as the browser's language. Its own
// process, since the engine reads the locale once, when it first starts.
#include "app/translations.h"
#include "support/localserver.h"
#include "support/testenv.h"
#include "web/webbrowser.h"

#include <QEventLoop>
#include <QSignalSpy>
#include <QVariant>
#include <QWebEnginePage>

#include <gtest/gtest.h>

#include <mutex>
#include <string>

namespace quorvex::test
{
namespace
{

TEST(BrowserLocaleTest, EngineAsksForChinesePagesAndSaysSoToScripts)
{
    ASSERT_EQ(InstallChineseTranslations(), 2);

    std::mutex mutex;
    std::string acceptLanguage;
    LocalServer server;
    server.server().Get("/", [&](const httplib::Request &request, httplib::Response &response) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            acceptLanguage = request.get_header_value("Accept-Language");
        }
        response.set_content("<html><body>ok</body></html>", "text/html");
    });
    server.start();

    WebBrowser view;
    view.setSilent(true);
    view.resize(400, 300);
    view.show();
    QSignalSpy completes(&view, &WebBrowser::DocumentComplete);
    view.Navigate(server.url());
    ASSERT_TRUE(WaitFor([&] { return !completes.isEmpty(); }, 20000));

    {
        std::lock_guard<std::mutex> lock(mutex);
        EXPECT_EQ(QString::fromStdString(acceptLanguage).section(QLatin1Char(','), 0, 0),
                  QStringLiteral("zh-CN"))
            << acceptLanguage;
    }

    const auto evaluate = [&](const QString &script) {
        QString result;
        bool answered = false;
        view.page()->runJavaScript(script, [&](const QVariant &value) {
            result = value.toString();
            answered = true;
        });
        EXPECT_TRUE(WaitFor([&] { return answered; }, 10000)) << script.toStdString();
        return result;
    };
    EXPECT_EQ(evaluate(QStringLiteral("navigator.language")), QStringLiteral("zh-CN"));

    // The engine's own error page, for an address where nothing answers.
    const auto before = completes.count();
    view.Navigate(QStringLiteral("http://127.0.0.1:9/"));
    ASSERT_TRUE(WaitFor([&] { return completes.count() > before; }, 20000));
    const QString errorText = evaluate(QStringLiteral("document.body.innerText"));
    EXPECT_TRUE(errorText.contains(QStringLiteral("无法访问"))) << errorText.toStdString();
}

} // namespace
} // namespace quorvex::test
