#pragma once

#include <QDialog>
#include <QList>

class QCheckBox;
class QLabel;
class QLineEdit;
class QSpinBox;
class QPushButton;
class QRadioButton;
class QWidget;

namespace quorvex
{

// Options: download method, proxy of method one, whether to ask for the save
// folder, the size limit, and the journal site's address.
class fOption : public QDialog
{
    Q_OBJECT
public:
    explicit fOption(QWidget *parent = nullptr);

private:
    QLabel *m_methodLabel = nullptr;
    QWidget *m_methodPanel = nullptr;
    QRadioButton *m_methodOneRadio = nullptr;
    QCheckBox *m_proxyCheck = nullptr;
    QLineEdit *m_proxyAddressEdit = nullptr; // proxy address
    QLineEdit *m_proxyPortEdit = nullptr;    // proxy port
    QRadioButton *m_methodTwoRadio = nullptr;
    QCheckBox *m_promptSaveFolderCheck = nullptr;
    QLineEdit *m_sizeLimitEdit = nullptr; // size limit in MB
    QCheckBox *m_notifyWhenDoneCheck = nullptr;
    QCheckBox *m_restoreListsCheck = nullptr;
    QLineEdit *m_journalSiteEdit = nullptr;
    QSpinBox *m_hostConnectionsBox = nullptr;
    // The proxy check box, its fields and their labels: method one only.
    QList<QWidget *> m_proxyControls;
    QPushButton *m_okButton = nullptr;
    QPushButton *m_closeButton = nullptr;

    void loadSettings();
    void updateProxyControls();
    void onOkClicked();
};

} // namespace quorvex
