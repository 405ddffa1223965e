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
    void Form_Load();

    QLabel *Image1 = nullptr;
    QLabel *Label1 = nullptr; // version
    QLabel *Label2 = nullptr; // new-version notice
    QLabel *Label3 = nullptr; // loading
    QLabel *Label4 = nullptr;
    QPushButton *Command1 = nullptr;
    QPushButton *Command3 = nullptr;
    QTimer *Timer1 = nullptr;
    UpdateCheck *uXMLHTTP2 = nullptr;

    static QString VersionLabelText();

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void Timer1_Timer();
    void Command1_Click();
    void Label2_Click();
};

} // namespace quorvex
