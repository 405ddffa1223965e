#pragma once

#include <QDialog>
#include <QString>

#include <optional>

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

    // Opens the dialog modally. Gives the folder chosen (also remembered as
    // the save folder), or nothing when the user cancelled.
    static std::optional<QString> Ask(QWidget *parent = nullptr);
    // The folder OK accepted; nothing before that, or after a cancel.
    std::optional<QString> chosenFolder() const { return m_chosenFolder; }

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
    std::optional<QString> m_chosenFolder;

    void loadHistory();
    void onBrowseClicked();
    void onOkClicked();
    void onCancelClicked();
};

} // namespace quorvex
