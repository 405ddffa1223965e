/*
 * Builds the dialog that replaces one text by another in the download addresses of the whole list:
 * two line edits, a default replace button and a cancel button, in a layout of fixed size. Replace
 * refuses a search text that is empty after trimming. Otherwise it passes both texts to
 * ReplaceInAddresses, closes the dialog and then reports the outcome in a message box. Cancel only
 * rejects.
 */
#include "download/window/urlreplace.h"

#include "app/dialogs.h"
#include "app/windows.h"
#include "download/core/listcommands.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace quorvex
{

UrlReplace::UrlReplace(DownloadList &list, QWidget *parent) : QDialog(parent), m_list(list)
{
    setObjectName(QStringLiteral("UrlReplace"));
    setWindowTitle(QStringLiteral("网址批量替换"));
    setFont(UiFont(9));

    auto *searchLabel = new QLabel(QStringLiteral("所有网址中的字符串："), this);
    searchLabel->setObjectName(QStringLiteral("searchLabel"));
    m_searchEdit = new QLineEdit(this);
    m_searchEdit->setObjectName(QStringLiteral("searchEdit"));
    auto *replacementLabel = new QLabel(QStringLiteral("将被全部替换为字符串："), this);
    replacementLabel->setObjectName(QStringLiteral("replacementLabel"));
    m_replacementEdit = new QLineEdit(this);
    m_replacementEdit->setObjectName(QStringLiteral("replacementEdit"));
    for (QLineEdit *edit : {m_searchEdit, m_replacementEdit})
        edit->setMinimumWidth(Px(4800));

    m_replaceButton = new QPushButton(QStringLiteral("替换"), this);
    m_replaceButton->setObjectName(QStringLiteral("replaceButton"));
    // As the default button it is pressed by Enter in either edit.
    m_replaceButton->setDefault(true);
    m_cancelButton = new QPushButton(QStringLiteral("取消"), this);
    m_cancelButton->setObjectName(QStringLiteral("cancelButton"));

    auto *fields = new QGridLayout;
    fields->addWidget(searchLabel, 0, 0);
    fields->addWidget(m_searchEdit, 0, 1);
    fields->addWidget(replacementLabel, 1, 0);
    fields->addWidget(m_replacementEdit, 1, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_replaceButton);
    buttons->addWidget(m_cancelButton);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addLayout(buttons);
    // A fixed dialog: its size is what its contents need.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(m_replaceButton, &QPushButton::clicked, this, &UrlReplace::onReplaceClicked);
    connect(m_cancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

void UrlReplace::onReplaceClicked()
{
    // A search text of blanks alone counts as empty here and is refused.
    if (m_searchEdit->text().trimmed().isEmpty()) {
        ShowMessage(QStringLiteral("请输入字符串！"), MessageIcon::Error);
        return;
    }
    // The text as typed: spaces around it are part of what is replaced.
    const ReplaceOutcome outcome =
        ReplaceInAddresses(m_list, m_searchEdit->text(), m_replacementEdit->text());
    // The dialog is closed first, so the result message appears after it is gone.
    accept();
    QString message = QStringLiteral("全部网址替换完成！");
    // refused counts the rows ReplaceInAddresses left unchanged because the new address would
    // equal another row's; the second line is added only when there are any.
    if (outcome.refused > 0)
        message += QStringLiteral("\n有%1项替换后的网址与列表中其他项相同，保留了原网址。")
                       .arg(outcome.refused);
    ShowMessage(message, MessageIcon::Information);
}

} // namespace quorvex
