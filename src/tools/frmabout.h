#pragma once

#include <QDialog>

class QFrame;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTimer;

namespace quorvex
{

// The about box: title, version, the maker's contact lines and links, and a
// system line the user can copy into a support request.
class frmAbout final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(frmAbout)
public:
    explicit frmAbout(QWidget *parent = nullptr);

    // Opens a new about box modally.
    static void Open(QWidget *parent = nullptr);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    QLabel *m_titleLabel = nullptr;
    QLabel *m_versionLabel = nullptr;
    QLabel *m_makerLabel = nullptr;
    QLabel *m_qqLabel = nullptr;
    QLabel *m_mailLink = nullptr;
    QLabel *m_firstSiteLink = nullptr;
    QLabel *m_secondSiteLink = nullptr;
    QFrame *m_linkUnderline = nullptr; // follows the link label under the mouse
    QPlainTextEdit *m_systemInfoText = nullptr;
    QPushButton *m_copyInfoButton = nullptr;
    QPushButton *m_systemInfoButton = nullptr;
    QPushButton *m_okButton = nullptr;
    QTimer *m_systemLineTimer = nullptr;
    // The text as set: the text box turns CR LF into its own line breaks.
    QString m_systemText;

    void setSystemText(const QString &text);

    QLabel *makeLink(const char *objectName, const QString &text, const QString &tip);
    void underlineLink(QLabel *link);
    void onSystemLineTimer();
    void onCopyInfoClicked();
    void onSystemInfoClicked();
    void onLinkClicked(QLabel *link);
};

} // namespace quorvex
