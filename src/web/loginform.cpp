/*
 * Builds an automatic account login for a live page: the origins that credentials may go to, a
 * fill script and a click script, the two sharing the checks in kFormChecks. The fill script runs
 * first, fills the inputs of one form and leaves that form, its button and the origins in
 * window.__quorvexLogin; LoginFormFillFromResult reads the script's JSON answer. The click script
 * runs later, takes that object and clears it at once, re-checks the page and the form against the
 * origins, and only then clicks.
 */
#include "web/loginform.h"

#include "web/weborigin.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace quorvex
{

QStringList LoginOrigins(const QUrl &loginAddress)
{
    const QString own = WebOrigin(loginAddress);
    // An address that yields no origin from WebOrigin allows nothing at all.
    if (own.isEmpty())
        return {};
    QStringList origins{own};
    if (loginAddress.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) == 0) {
        QUrl secure = loginAddress;
        secure.setScheme(QStringLiteral("https"));
        if (loginAddress.port(80) == 80)
            secure.setPort(-1);
        origins << WebOrigin(secure);
    }
    return origins;
}

bool IsLoginSite(const QUrl &page, const QUrl &loginAddress)
{
    const QString origin = WebOrigin(page);
    // An empty page origin is refused, whatever the list holds.
    return !origin.isEmpty() && LoginOrigins(loginAddress).contains(origin);
}

namespace
{

// Shared by the fill and the click, with `origins` in scope. The page's
// scripts run in another world and cannot replace these functions, but its
// markup can shadow a form's properties (an input named "action"), so the
// form's own getters are called.
const char *const kFormChecks = R"JS(
  var own = function (proto, name) { return Object.getOwnPropertyDescriptor(proto, name).get; };
  var formOf = own(HTMLInputElement.prototype, 'form');
  var actionOf = own(HTMLFormElement.prototype, 'action');
  var methodOf = own(HTMLFormElement.prototype, 'method');
  var formActionOf = own(HTMLInputElement.prototype, 'formAction');
  var formMethodOf = own(HTMLInputElement.prototype, 'formMethod');
  function allowed(address) {
    var origin = '';
    try { origin = new URL(address).origin; } catch (err) { return false; }
    return origins.indexOf(origin) >= 0;
  }
  function sendsHome(form, submit) {
    var method = methodOf.call(form), action = actionOf.call(form);
    if (submit && submit.hasAttribute('formmethod')) method = formMethodOf.call(submit);
    if (submit && submit.hasAttribute('formaction')) action = formActionOf.call(submit);
    return method === 'post' && allowed(action);
  }
)JS";

} // namespace

QString AccountFillScript(const QString &account, const QString &password,
                          const QStringList &origins)
{
    // The values travel as a JSON literal, so no text can break out of it.
    const QJsonArray args{account, password, QJsonArray::fromStringList(origins)};
    const QString literal = QString::fromUtf8(QJsonDocument(args).toJson(QJsonDocument::Compact));
    // planFor takes a submit input only after two fields have been collected, so the order user,
    // submit, pass finds no button. Each form is tried once, in the order of its first named
    // input, and a value that cannot be set is skipped without events.
    static const QString script = QStringLiteral(R"JS((function (args) {
  'use strict';
  var account = args[0], password = args[1], origins = args[2];
%1
  var setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
  var accountNames = ['userid', 'user', 'username', 'useruid'];
  var passwordNames = ['pass', 'password', 'passwd'];
  function roleOf(input) {
    var name = (input.getAttribute('name') || '').toLowerCase();
    if (accountNames.indexOf(name) >= 0) return 1;
    if (passwordNames.indexOf(name) >= 0) return 2;
    return 0;
  }
  var inputs = Array.prototype.slice.call(document.getElementsByTagName('input'));
  function planFor(form) {
    var fields = [], submit = null;
    for (var i = 0; i < inputs.length; ++i) {
      var input = inputs[i];
      if (formOf.call(input) !== form) continue;
      if (roleOf(input)) fields.push(input);
      if (fields.length > 1 && String(input.type).toLowerCase() === 'submit') {
        submit = input;
        break;
      }
    }
    return {form: form, fields: fields, submit: submit};
  }
  window.__quorvexLogin = null;
  var none = JSON.stringify({filled: 0, submit: false});
  if (!allowed(document.URL)) return none;
  var plan = null, tried = [];
  for (var i = 0; i < inputs.length && !plan; ++i) {
    var form = formOf.call(inputs[i]);
    if (!form || !roleOf(inputs[i]) || tried.indexOf(form) >= 0) continue;
    tried.push(form);
    var candidate = planFor(form);
    if (sendsHome(form, candidate.submit)) plan = candidate;
  }
  if (!plan) return none;
  for (var k = 0; k < plan.fields.length; ++k) {
    var field = plan.fields[k];
    try { setValue.call(field, roleOf(field) === 1 ? account : password); } catch (err) { continue; }
    field.dispatchEvent(new Event('input', {bubbles: true}));
    field.dispatchEvent(new Event('change', {bubbles: true}));
  }
  window.__quorvexLogin = {form: plan.form, submit: plan.submit, origins: origins};
  return JSON.stringify({filled: plan.fields.length, submit: !!plan.submit});
})(%2))JS");
    // The two-argument arg replaces both markers in one pass, so a "%1" typed into the account or
    // password is never substituted.
    return script.arg(QLatin1String(kFormChecks), literal);
}

LoginFormFill LoginFormFillFromResult(const QVariant &result)
{
    // A non-string or malformed result gives an empty object, so filled is 0 and submit false.
    const QJsonObject answer = QJsonDocument::fromJson(result.toString().toUtf8()).object();
    LoginFormFill fill;
    fill.filled = answer.value(QLatin1String("filled")).toInt();
    fill.submit = answer.value(QLatin1String("submit")).toBool();
    return fill;
}

QString LoginClickScript()
{
    // The plan is cleared before any check, so each fill allows at most one click. The button must
    // still be in the document and in its form, and the page and form must still point at an
    // allowed origin.
    static const QString script = QStringLiteral(R"JS((function () {
  'use strict';
  var login = window.__quorvexLogin;
  window.__quorvexLogin = null;
  if (!login || !login.submit) return false;
  var origins = login.origins;
%1
  var form = login.form, submit = login.submit;
  if (!form.isConnected || !submit.isConnected || formOf.call(submit) !== form) return false;
  if (!allowed(document.URL) || !sendsHome(form, submit)) return false;
  submit.click();
  return true;
})())JS");
    return script.arg(QLatin1String(kFormChecks));
}

} // namespace quorvex
