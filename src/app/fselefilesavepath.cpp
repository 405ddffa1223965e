/*
 * A modal dialog that asks for the download folder and offers recent folders from SaveList.dat in
 * an editable combo box. The constructor lays out the controls and ends with loadHistory, which
 * fills the combo and shows the stored save folder. OK turns the text into a folder path through
 * EnsureFolderPath. On success it records the folder in m_chosenFolder and the preferences, adds
 * it to the combo and rewrites the history file. On failure it gives the reason and keeps the
 * typed text. Ask wraps exec and reads m_chosenFolder, which reject clears.
 */
#include "app/fselefilesavepath.h"

#include "app/appconfig.h"
#include "app/combohelpers.h"
#include "app/desktop.h"
#include "app/dialogs.h"
#include "app/folderaccess.h"
#include "app/folderhistory.h"
#include "app/pathhelpers.h"
#include "app/preferences.h"
#include "app/settingsstore.h"
#include "app/windows.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace quorvex
{

fSeleFileSavePath::fSeleFileSavePath(QWidget *parent)
    : QDialog(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName(QStringLiteral("fSeleFileSavePath"));
    setWindowTitle(QStringLiteral("选择下载保存路径"));
    setFont(UiFont(9));

    m_folderLabel = new QLabel(QStringLiteral("保存到文件夹："), this);
    m_folderLabel->setObjectName(QStringLiteral("folderLabel"));
    m_folderCombo = new QComboBox(this);
    m_folderCombo->setObjectName(QStringLiteral("folderCombo"));
    m_folderCombo->setEditable(true);
    // NoInsert stops Enter from adding the typed text; only onOkClicked adds an accepted folder.
    m_folderCombo->setInsertPolicy(QComboBox::NoInsert);
    // loadHistory replaces this with the stored save folder.
    m_folderCombo->setEditText(QStringLiteral("/"));
    m_folderCombo->setMinimumWidth(Px(6900));
    m_folderCombo->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_browseButton = new QPushButton(QStringLiteral("..."), this);
    m_browseButton->setObjectName(QStringLiteral("browseButton"));
    m_browseButton->setFixedWidth(Px(600));

    m_fileNameLabel = new QLabel(QStringLiteral("保存文件名为："), this);
    m_fileNameLabel->setObjectName(QStringLiteral("fileNameLabel"));
    m_originalNameRadio = new QRadioButton(QStringLiteral("原文件名"), this);
    m_originalNameRadio->setObjectName(QStringLiteral("originalNameRadio"));
    m_originalNameRadio->setEnabled(false);
    m_titleNameRadio = new QRadioButton(QStringLiteral("文章标题名称"), this);
    m_titleNameRadio->setObjectName(QStringLiteral("titleNameRadio"));
    m_titleNameRadio->setChecked(true);

    m_okButton = new QPushButton(QStringLiteral("确定"), this);
    m_okButton->setObjectName(QStringLiteral("okButton"));
    m_cancelButton = new QPushButton(QStringLiteral("取消"), this);
    m_cancelButton->setObjectName(QStringLiteral("cancelButton"));
    // As the default button, OK is triggered by Enter in the combo's edit.
    m_okButton->setDefault(true);

    auto *grid = new QGridLayout;
    grid->addWidget(m_folderLabel, 0, 0);
    grid->addWidget(m_folderCombo, 0, 1);
    grid->addWidget(m_browseButton, 0, 2);
    grid->addWidget(m_fileNameLabel, 1, 0);
    auto *names = new QHBoxLayout;
    names->addWidget(m_originalNameRadio);
    names->addWidget(m_titleNameRadio);
    names->addStretch(1);
    grid->addLayout(names, 1, 1, 1, 2);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    for (QPushButton *b : {m_okButton, m_cancelButton}) {
        b->setMinimumSize(Px(1455), Px(450));
        buttons->addWidget(b);
    }
    auto *layout = new QVBoxLayout(this);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->setContentsMargins(Px(120), Px(240), Px(240), Px(240));
    layout->addLayout(grid);
    layout->addSpacing(Px(120));
    layout->addLayout(buttons);

    connect(m_browseButton, &QPushButton::clicked, this, &fSeleFileSavePath::onBrowseClicked);
    connect(m_okButton, &QPushButton::clicked, this, &fSeleFileSavePath::onOkClicked);
    connect(m_cancelButton, &QPushButton::clicked, this, &fSeleFileSavePath::onCancelClicked);
    loadHistory();
}

std::optional<QString> fSeleFileSavePath::Ask(QWidget *parent)
{
    // The dialog may go with its parent while it is open.
    QPointer<fSeleFileSavePath> dialog = new fSeleFileSavePath(parent);
    dialog->exec();
    if (!dialog)
        return std::nullopt;
    // The result is copied out before the dialog is deleted.
    const std::optional<QString> chosen = dialog->chosenFolder();
    delete dialog;
    return chosen;
}

void fSeleFileSavePath::loadHistory()
{
    setWindowTitle(windowTitle() + QLatin1Char('-') + kAppTitle);
    setWindowIcon(AppIcon());
    LoadFolderHistory(m_folderCombo, FolderHistoryFile());
    QCoreApplication::processEvents();
    // recallSaveFolder runs before saveFolder is read, so the edit shows the folder it leaves in
    // the preferences.
    preferences().recallSaveFolder();
    m_folderCombo->setEditText(preferences().saveFolder());
    FitComboDropWidth(m_folderCombo);
    // Set before exec shows the dialog, so it opens above other windows.
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
}

void fSeleFileSavePath::onBrowseClicked()
{
    // The browse starts at the current text, and its result replaces that text.
    m_folderCombo->setEditText(
        BrowseForFolder(m_folderCombo->currentText(), QStringLiteral("请选择要浏览的文件夹:")));
}

void fSeleFileSavePath::onOkClicked()
{
    const QString typed = m_folderCombo->currentText();
    QString text = typed;
    // A trailing '/' is added first; e.g. "/data/papers" is passed to EnsureFolderPath as
    // "/data/papers/".
    if (!text.endsWith(QLatin1Char('/')))
        text += QLatin1Char('/');
    bool badName = false;
    // An empty result means failure, and badName separates a bad folder name from the other
    // causes.
    text = EnsureFolderPath(text, &badName);
    if (text.isEmpty()) {
        // The typed text stays, so that the user corrects it rather than
        // types it again; the message says what is wrong with it.
        if (badName) {
            ShowMessage(QStringLiteral("文件夹名称有误！不能创建文件夹！"), MessageIcon::Error);
            ShowMessage(QStringLiteral("文件夹设置错误！"), MessageIcon::Error);
        } else {
            // For other failures, FolderWriteProblem on the trimmed typed text supplies a reason,
            // added after a newline when there is one.
            const QString reason = FolderWriteProblem(typed.trimmed());
            ShowMessage(QStringLiteral("文件夹设置错误！") +
                            (reason.isEmpty() ? QString() : QLatin1Char('\n') + reason),
                        MessageIcon::Error);
        }
        m_folderCombo->setEditText(typed);
        return;
    }
    m_folderCombo->setEditText(text);
    // The chosen folder always ends in '/', whatever EnsureFolderPath returned.
    m_chosenFolder = text.endsWith(QLatin1Char('/')) ? text : text + QLatin1Char('/');
    preferences().setSaveFolder(*m_chosenFolder);
    // Added to the combo so that SaveFolderHistory writes it together with the earlier entries.
    m_folderCombo->addItem(text.trimmed());
    SaveFolderHistory(m_folderCombo, FolderHistoryFile());
    accept();
}

void fSeleFileSavePath::onCancelClicked()
{
    reject();
}

void fSeleFileSavePath::reject()
{
    // Cancel, Escape and a close from elsewhere all count as cancelling.
    m_chosenFolder.reset();
    QDialog::reject();
}

} // namespace quorvex
