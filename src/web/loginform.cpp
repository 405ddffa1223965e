#include "web/loginform.h"

namespace quorvex
{

namespace
{
bool isAccountName(const QString &name)
{
    return name == QLatin1String("userid") || name == QLatin1String("user") ||
           name == QLatin1String("username") || name == QLatin1String("useruid");
}

bool isPasswordName(const QString &name)
{
    return name == QLatin1String("pass") || name == QLatin1String("password") ||
           name == QLatin1String("passwd");
}
} // namespace

LoginFormFill FillLoginForm(const Document &page, const QString &account, const QString &password)
{
    LoginFormFill result;
    for (const Element &input : page.getElementsByTagName(QStringLiteral("INPUT"))) {
        const QString name = input.name().toLower();
        if (isAccountName(name)) {
            ++result.filled;
            input.setValue(account);
        } else if (isPasswordName(name)) {
            ++result.filled;
            input.setValue(password);
        }
        if (result.filled > 1 && input.type().toLower() == QLatin1String("submit")) {
            result.submit = input;
            break;
        }
    }
    return result;
}

bool IsLoginSite(const QUrl &page, const QUrl &loginAddress)
{
    const QString scheme = page.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return false;
    return !page.host().isEmpty() &&
           page.host().compare(loginAddress.host(), Qt::CaseInsensitive) == 0;
}

} // namespace quorvex
