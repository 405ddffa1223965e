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

public slots:
    void reject() override;

private:
    QLabel *m_folderLabel = nullptr;
    QComboBox *m_folderCombo = nullptr;
    QPushButton *m_browseButton = nullptr; // browse
    QLabel *m_fileNameLabel = nullptr;
    QRadioButton *m_originalNameRadio = nullptr;
    QRadioButton *m_titleNameRadio = nullptr;
    QPushButton *m_okButton = nullptr;     // OK
    QPushButton *m_cancelButton = nullptr; // cancel

    void loadHistory();
    void onBrowseClicked();
    void onOkClicked();
    void onCancelClicked();
};

} // namespace quorvex
