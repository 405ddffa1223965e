#pragma once

#include <QString>
#include <QStringList>

namespace quorvex
{

enum class MessageIcon { None, Information, Warning, Error, Question };

// Every message, question, input box and file dialog goes through this
// interface. The application installs the widget implementation; tests
// install a scripted one that records the texts and returns chosen answers.
class Dialogs
{
public:
    virtual ~Dialogs() = default;

    virtual void message(const QString &text, MessageIcon icon, const QString &title) = 0;
    // Yes/No question; true for Yes.
    virtual bool question(const QString &text, const QString &title) = 0;
    // Input box; ok is false when cancelled.
    virtual QString input(const QString &prompt, const QString &title, const QString &defaultText,
                          bool *ok) = 0;
    // Folder chooser; empty when cancelled.
    virtual QString existingDirectory(const QString &title, const QString &startFolder) = 0;
    virtual QString openFileName(const QString &title, const QString &startPath,
                                 const QString &filter) = 0;
    // chosenFilter, when given, receives the filter entry the user chose.
    virtual QString saveFileName(const QString &title, const QString &startPath,
                                 const QString &filter, QString *chosenFilter = nullptr) = 0;
};

Dialogs &dialogs();
// Installs the implementation; the caller keeps ownership. nullptr restores
// the silent default (answers No / cancel, shows nothing).
void setDialogs(Dialogs *d);

// Convenience: a message box with the application title as its caption.
void ShowMessage(const QString &text, MessageIcon icon = MessageIcon::None);
bool AskYesNo(const QString &text);

} // namespace quorvex
