#pragma once

#include <QDialog>

class QLineEdit;
class QPushButton;

namespace quorvex
{

class DownloadList;

// "网址批量替换": replaces a text in the download addresses (key and tag) of
// every row of the list.
class UrlReplace final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(UrlReplace)
public:
    UrlReplace(DownloadList &list, QWidget *parent = nullptr);

private slots:
    void onReplaceClicked();

private:
    DownloadList &m_list;
    QLineEdit *m_searchEdit = nullptr;
    QLineEdit *m_replacementEdit = nullptr;
    QPushButton *m_replaceButton = nullptr;
    QPushButton *m_cancelButton = nullptr;
};

} // namespace quorvex
