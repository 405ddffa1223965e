/*
 * Stands in for the application's dialogs in tests. Every call is logged through record() and then
 * answered from its own queue, and an empty queue gives false or a null string. Open and save
 * dialogs share the files queue, so queued paths must follow the order in which the code under
 * test asks.
 */
#include "scripteddialogs.h"

namespace quorvex::test
{

void ScriptedDialogs::record(const QString &kind, const QString &text, MessageIcon icon)
{
    // The entry is appended before onShow runs, so the callback already finds it in shown and in
    // lastText().
    shown.append({kind, text, icon});
    if (onShow)
        onShow(shown.last());
}

void ScriptedDialogs::message(const QString &text, MessageIcon icon, const QString &)
{
    record(QStringLiteral("message"), text, icon);
}

bool ScriptedDialogs::question(const QString &text, const QString &)
{
    record(QStringLiteral("question"), text, MessageIcon::Question);
    return answers.isEmpty() ? false : answers.dequeue();
}

QString ScriptedDialogs::input(const QString &prompt, const QString &, const QString &defaultText,
                               bool *ok)
{
    record(QStringLiteral("input"), prompt, MessageIcon::None);
    QString answer = inputs.isEmpty() ? QString() : inputs.dequeue();
    // Only a null string counts as cancel, so a queued empty QString("") reports ok and returns an
    // empty answer. The default text is never returned.
    if (ok)
        *ok = !answer.isNull();
    Q_UNUSED(defaultText);
    return answer;
}

QString ScriptedDialogs::existingDirectory(const QString &title, const QString &startFolder)
{
    // Set before record() so that an onShow callback can check the start folder of the dialog just
    // shown.
    lastStartFolder = startFolder;
    record(QStringLiteral("folder"), title, MessageIcon::None);
    return folders.isEmpty() ? QString() : folders.dequeue();
}

QString ScriptedDialogs::openFileName(const QString &title, const QString &startPath,
                                      const QString &)
{
    lastStartFolder = startPath;
    record(QStringLiteral("open"), title, MessageIcon::None);
    return files.isEmpty() ? QString() : files.dequeue();
}

QString ScriptedDialogs::saveFileName(const QString &title, const QString &startPath,
                                      const QString &, QString *chosenFilter)
{
    lastStartFolder = startPath;
    record(QStringLiteral("save"), title, MessageIcon::None);
    // Filters are dequeued on their own, so a save dialog without a queued filter still takes the
    // next file.
    if (chosenFilter)
        *chosenFilter = filters.isEmpty() ? QString() : filters.dequeue();
    return files.isEmpty() ? QString() : files.dequeue();
}

QStringList ScriptedDialogs::texts() const
{
    QStringList t;
    for (const Shown &s : shown)
        t << s.text;
    return t;
}

} // namespace quorvex::test
