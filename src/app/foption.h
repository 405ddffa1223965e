#pragma once

#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QWidget;

namespace quorvex
{

// Options: download method, proxy of method one, whether to ask for the save
// folder, and the size limit.
class fOption : public QDialog
{
    Q_OBJECT
public:
    explicit fOption(QWidget *parent = nullptr);

    QLabel *Label1 = nullptr;
    QWidget *Picture3 = nullptr;
    QRadioButton *Option1 = nullptr;
    QCheckBox *Check1 = nullptr;
    QLineEdit *Text6 = nullptr; // proxy address
    QLineEdit *Text8 = nullptr; // proxy port
    QRadioButton *Option2 = nullptr;
    QCheckBox *Check2 = nullptr;
    QLineEdit *Text1 = nullptr; // size limit in MB
    QPushButton *Command1 = nullptr;
    QPushButton *Command2 = nullptr;

private:
    void Form_Load();
    void Command1_Click();
};

} // namespace quorvex
