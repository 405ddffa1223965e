/*
 * Declares the Qt Widgets version of the Dialogs interface: each override opens a modal dialog
 * over the active window and returns the user's answer.
 */
#pragma once

#include "app/dialogs.h"

namespace quorvex
{

// Message boxes, input boxes and file dialogs on Qt Widgets.
class WidgetDialogs final : public Dialogs
{
public:
    void message(const QString &text, MessageIcon icon, const QString &title) override;
    bool question(const QString &text, const QString &title) override;
    QString input(const QString &prompt, const QString &title, const QString &defaultText,
                  bool *ok) override;
    QString existingDirectory(const QString &title, const QString &startFolder) override;
    QString openFileName(const QString &title, const QString &startPath,
                         const QString &filter) override;
    // chosenFilter, when not null, receives the filter the user picked.
    QString saveFileName(const QString &title, const QString &startPath, const QString &filter,
                         QString *chosenFilter = nullptr) override;
};

} // namespace quorvex
