/*
 * Checks AddressForInput against a table of typed text and the address it should open. Addresses
 * with a scheme are lower-cased and trimmed, bare hosts with an optional path or port go over
 * https, blank input opens nothing, and any other text becomes a search on the journal host. The
 * fixture stores that host before each test, so the expected search prefix depends on it.
 */
#include "app/appconfig.h"
#include "app/settingsstore.h"
#include "search/addressinput.h"
#include "support/testenv.h"

using namespace quorvex;
using quorvex::test::AppTest;

namespace
{
class AddressInput : public AppTest
{
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        // The stored host and port must match the search prefix that the test below expects.
        SettingsStore::Write(config::kSection, config::kJournalHostKey,
                             QStringLiteral("journal.example:8080"));
    }
};
} // namespace

TEST_F(AddressInput, AddressesHostsAndSearchWords)
{
    const QString search = QStringLiteral("http://journal.example:8080/search?q=");
    const struct {
        const char *typed;
        QString opened;
    } cases[] = {
        // Addresses with a scheme open as written.
        {"http://example.org/a?b=1", QStringLiteral("http://example.org/a?b=1")},
        {"  HTTPS://Example.org/x  ", QStringLiteral("https://example.org/x")},
        {"about:blank", QStringLiteral("about:blank")},
        // A bare host, or a host with a path or a port, goes over https.
        {"example.org", QStringLiteral("https://example.org")},
        {"www.example.org/articles/abc", QStringLiteral("https://www.example.org/articles/abc")},
        {"localhost:8080/search/x.html", QStringLiteral("https://localhost:8080/search/x.html")},
        {"127.0.0.1:9000", QStringLiteral("https://127.0.0.1:9000")},
        {"sub-domain.example.co.uk?q=1", QStringLiteral("https://sub-domain.example.co.uk?q=1")},
        // Anything else searches the journal site, every reserved character encoded.
        {"graphene", search + QStringLiteral("graphene")},
        {"cell biology", search + QStringLiteral("cell%20biology")},
        {"R&D + costs", search + QStringLiteral("R%26D%20%2B%20costs")},
        {"细胞", search + QStringLiteral("%E7%BB%86%E8%83%9E")},
        {"example.org is down", search + QStringLiteral("example.org%20is%20down")},
        {"javascript:alert(1)", search + QStringLiteral("javascript%3Aalert%281%29")},
        {"version 1.2", search + QStringLiteral("version%201.2")},
        {"3.14", search + QStringLiteral("3.14")},
        {"host:99999/x", search + QStringLiteral("host%3A99999%2Fx")},
        // Nothing typed opens nothing.
        {"   ", QString()},
    };
    // Each failure message prints the typed text, so a failing row can be found.
    for (const auto &c : cases)
        EXPECT_EQ(AddressForInput(QString::fromUtf8(c.typed)), c.opened) << c.typed;
}
