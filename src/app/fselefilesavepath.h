#pragma once

#include <QDialog>

class QComboBox;
class QLabel;
class QPushButton;
class QRadioButton;

namespace quorvex
{

// Asks for the folder the analysed articles are downloaded into; keeps the
// recently used folders in SaveList.dat.
class fSeleFileSavePath : public QDialog
{
    Q_OBJECT
public:
    explicit fSeleFileSavePath(QWidget *parent = nullptr);

    // Opens the dialog modally; afterwards SaveFolderCancelled and SaveFolder
    // of the shared values tell the outcome.
    static void Ask(QWidget *parent = nullptr);

    QLabel *Label1 = nullptr;
    QComboBox *Combo1 = nullptr;
    QPushButton *Command1 = nullptr; // browse
    QLabel *Label3 = nullptr;
    QRadioButton *Option1 = nullptr;
    QRadioButton *Option2 = nullptr;
    QPushButton *Command2 = nullptr; // OK
    QPushButton *Command3 = nullptr; // cancel

public slots:
    void reject() override;

private:
    void Form_Load();
    void Command1_Click();
    void Command2_Click();
    void Command3_Click();
};

} // namespace quorvex
