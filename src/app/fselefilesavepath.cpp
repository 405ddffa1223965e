#include "app/fselefilesavepath.h"

#include "app/appconfig.h"
#include "app/combohelpers.h"
#include "app/desktop.h"
#include "app/dialogs.h"
#include "app/folderhistory.h"
#include "app/pathhelpers.h"
#include "app/settingsstore.h"
#include "app/sharedvalues.h"
#include "app/windows.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

namespace quorvex
{

fSeleFileSavePath::fSeleFileSavePath(QWidget *parent)
    : QDialog(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName(QStringLiteral("fSeleFileSavePath"));
    setWindowTitle(QStringLiteral("选择下载保存路径"));
    setFixedSize(Px(9405), Px(2070));
    setFont(UiFont(9));

    Label1 = new QLabel(QStringLiteral("保存到文件夹："), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->move(Px(120), Px(300));
    Combo1 = new QComboBox(this);
    Combo1->setObjectName(QStringLiteral("Combo1"));
    Combo1->setEditable(true);
    Combo1->setInsertPolicy(QComboBox::NoInsert);
    Combo1->setEditText(QStringLiteral("/"));
    Combo1->setGeometry(Px(1500), Px(240), Px(6900), Px(330));
    Command1 = new QPushButton(QStringLiteral("..."), this);
    Command1->setObjectName(QStringLiteral("Command1"));
    Command1->setGeometry(Px(8520), Px(240), Px(600), Px(330));

    Label3 = new QLabel(QStringLiteral("保存文件名为："), this);
    Label3->setObjectName(QStringLiteral("Label3"));
    Label3->move(Px(120), Px(840));
    Option1 = new QRadioButton(QStringLiteral("原文件名"), this);
    Option1->setObjectName(QStringLiteral("Option1"));
    Option1->move(Px(1500), Px(800));
    Option1->setEnabled(false);
    Option2 = new QRadioButton(QStringLiteral("文章标题名称"), this);
    Option2->setObjectName(QStringLiteral("Option2"));
    Option2->move(Px(3000), Px(800));
    Option2->setChecked(true);

    Command2 = new QPushButton(QStringLiteral("确定"), this);
    Command2->setObjectName(QStringLiteral("Command2"));
    Command2->setGeometry(Px(5640), Px(1320), Px(1455), Px(450));
    Command3 = new QPushButton(QStringLiteral("取消"), this);
    Command3->setObjectName(QStringLiteral("Command3"));
    Command3->setGeometry(Px(7440), Px(1320), Px(1455), Px(450));
    Command2->setDefault(true);

    connect(Command1, &QPushButton::clicked, this, &fSeleFileSavePath::Command1_Click);
    connect(Command2, &QPushButton::clicked, this, &fSeleFileSavePath::Command2_Click);
    connect(Command3, &QPushButton::clicked, this, &fSeleFileSavePath::Command3_Click);
    Form_Load();
}

void fSeleFileSavePath::Ask(QWidget *parent)
{
    fSeleFileSavePath dialog(parent);
    dialog.exec();
}

void fSeleFileSavePath::Form_Load()
{
    setWindowTitle(windowTitle() + QLatin1Char('-') + kAppTitle);
    setWindowIcon(AppIcon());
    LoadFolderHistory(Combo1, FolderHistoryFile());
    QCoreApplication::processEvents();
    shared().SaveFolder =
        SettingsStore::Read(keys::kSettings, keys::kSaveFolder, keys::DefaultSaveFolder());
    Combo1->setEditText(shared().SaveFolder);
    FitComboDropWidth(Combo1);
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
}

void fSeleFileSavePath::Command1_Click()
{
    Combo1->setEditText(
        BrowseForFolder(Combo1->currentText(), QStringLiteral("请选择要浏览的文件夹:")));
}

void fSeleFileSavePath::Command2_Click()
{
    QString text = Combo1->currentText();
    if (!text.endsWith(QLatin1Char('/')))
        text += QLatin1Char('/');
    text = EnsureFolderPath(text);
    Combo1->setEditText(text);
    if (text.isEmpty()) {
        ShowMessage(QStringLiteral("文件夹设置错误！"), MessageIcon::Error);
        return;
    }
    SharedValues &v = shared();
    v.SaveFolder = text.endsWith(QLatin1Char('/')) ? text : text + QLatin1Char('/');
    SettingsStore::Write(keys::kSettings, keys::kSaveFolder, v.SaveFolder);
    v.SaveFolderCancelled = false;
    Combo1->addItem(text.trimmed());
    SaveFolderHistory(Combo1, FolderHistoryFile());
    accept();
}

void fSeleFileSavePath::Command3_Click()
{
    reject();
}

void fSeleFileSavePath::reject()
{
    // Cancel, Escape and a close from elsewhere all count as cancelling.
    shared().SaveFolderCancelled = true;
    QDialog::reject();
}

} // namespace quorvex
