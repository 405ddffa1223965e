#pragma once

#include "app/dialogs.h"

#include <QList>
#include <QQueue>
#include <QString>
#include <functional>

namespace quorvex::test
{

// Records every text shown and answers from queues; an empty queue answers
// No / cancel. onShow runs when a box appears (tests use it to act while a
// modal step waits).
class ScriptedDialogs final : public Dialogs
{
public:
    struct Shown {
        QString kind; // "message", "question", "input", "folder", "open", "save"
        QString text;
        MessageIcon icon = MessageIcon::None;
    };

    void message(const QString &text, MessageIcon icon, const QString &title) override;
    bool question(const QString &text, const QString &title) override;
    QString input(const QString &prompt, const QString &title, const QString &defaultText,
                  bool *ok) override;
    QString existingDirectory(const QString &title, const QString &startFolder) override;
    QString openFileName(const QString &title, const QString &startPath,
                         const QString &filter) override;
    QString saveFileName(const QString &title, const QString &startPath, const QString &filter,
                         QString *chosenFilter = nullptr) override;

    QList<Shown> shown;
    QQueue<bool> answers;    // questions
    QQueue<QString> inputs;  // input boxes (a null string cancels)
    QQueue<QString> folders; // folder dialogs
    QQueue<QString> files;   // open and save dialogs
    QQueue<QString> filters; // the filter entry chosen in a save dialog
    QString lastStartFolder; // start folder or path of the last file or folder dialog
    std::function<void(const Shown &)> onShow;

    QStringList texts() const;
    QString lastText() const { return shown.isEmpty() ? QString() : shown.last().text; }

private:
    void record(const QString &kind, const QString &text, MessageIcon icon);
};

} // namespace quorvex::test
