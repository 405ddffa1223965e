/*
 * Implements the Dialogs interface with modal Qt Widgets dialogs. Each one is parented to the
 * window active at the moment of the call, so it opens over that window and blocks it. The
 * application's own icon kinds are mapped to QMessageBox icons.
 */
#include "app/widgetdialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>

namespace quorvex
{

namespace
{
QWidget *owner()
{
    // Null when no application window is active; the dialog then opens without an owner.
    return QApplication::activeWindow();
}

QMessageBox::Icon boxIcon(MessageIcon icon)
{
    switch (icon) {
    case MessageIcon::Information:
        return QMessageBox::Information;
    case MessageIcon::Warning:
        return QMessageBox::Warning;
    case MessageIcon::Error:
        return QMessageBox::Critical;
    case MessageIcon::Question:
        return QMessageBox::Question;
    case MessageIcon::None:
        break;
    }
    // None and any value outside the listed kinds end here, giving a box with no icon.
    return QMessageBox::NoIcon;
}
} // namespace

void WidgetDialogs::message(const QString &text, MessageIcon icon, const QString &title)
{
    QMessageBox box(boxIcon(icon), title, text, QMessageBox::Ok, owner());
    box.exec();
}

bool WidgetDialogs::question(const QString &text, const QString &title)
{
    // No is the default button; any answer other than Yes, closing the box included, gives false.
    return QMessageBox::question(owner(), title, text, QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::No) == QMessageBox::Yes;
}

QString WidgetDialogs::input(const QString &prompt, const QString &title,
                             const QString &defaultText, bool *ok)
{
    // Qt sets ok to whether the user accepted the box; a cancelled box returns empty text.
    return QInputDialog::getText(owner(), title, prompt, QLineEdit::Normal, defaultText, ok);
}

QString WidgetDialogs::existingDirectory(const QString &title, const QString &startFolder)
{
    // Empty when the user cancels.
    return QFileDialog::getExistingDirectory(owner(), title, startFolder,
                                             QFileDialog::ShowDirsOnly);
}

QString WidgetDialogs::openFileName(const QString &title, const QString &startPath,
                                    const QString &filter)
{
    return QFileDialog::getOpenFileName(owner(), title, startPath, filter);
}

QString WidgetDialogs::saveFileName(const QString &title, const QString &startPath,
                                    const QString &filter, QString *chosenFilter)
{
    return QFileDialog::getSaveFileName(owner(), title, startPath, filter, chosenFilter);
}

} // namespace quorvex
