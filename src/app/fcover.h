#pragma once

#include <QWidget>

class QLabel;
class QPushButton;
class QTimer;

namespace quorvex
{

class UpdateCheck;

// The start window: picture, version, the two commands; prepares the shared
// start-up state and ends the process when it closes.
class fCover : public QWidget
{
    Q_OBJECT
public:
    explicit fCover(QWidget *parent = nullptr);
    ~fCover() override;

    // The start-up sequence; shows the window on its way.
    void startUp();

    static QString VersionLabelText();

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QLabel *m_picture = nullptr;
    QLabel *m_versionLabel = nullptr;    // version
    QLabel *m_newVersionLabel = nullptr; // new-version notice
    QLabel *m_loadingLabel = nullptr;    // loading
    QLabel *m_noticeLabel = nullptr;
    QPushButton *m_searchDownloadButton = nullptr;
    QPushButton *m_quitButton = nullptr;
    QTimer *m_startTimer = nullptr;
    UpdateCheck *m_updateCheck = nullptr;

    void onStartTimer();
    void onSearchDownloadClicked();
    void onNewVersionClicked();
};

} // namespace quorvex
