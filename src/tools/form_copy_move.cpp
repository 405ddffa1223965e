/*
 * Copies queued sources into a destination folder typed or picked in an editable combo, with five
 * radio buttons for the case where a name is already taken. Callers queue files with addFile or
 * addSource, then start a run. run checks and stores the folder and the choice in settings, drops
 * sources that no longer exist, and copies each one through CopyIntoFolder. The loop processes
 * events while it works, so a second click on the start button, Escape or closing the window
 * clears m_running and ends the run before the next file.
 */
#include "tools/form_copy_move.h"

#include "app/appconfig.h"
#include "app/combohelpers.h"
#include "app/desktop.h"
#include "app/dialogs.h"
#include "app/folderhistory.h"
#include "app/pathhelpers.h"
#include "app/settingsstore.h"
#include "app/windows.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace quorvex
{

namespace
{
// Same order as the captions. Button IDs are index + 1, so IDs 1 to 5 match SameNameChoice Skip to
// OverwriteIfSizeMatches, and run casts the ID directly.
const char *const kOptionNames[] = {"skipOption", "overwriteOption", "renameOption",
                                    "sizeAndTimeOption", "sizeOption"};
} // namespace

Form_Copy_Move::Form_Copy_Move(QWidget *parent)
    : QDialog(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName(QStringLiteral("Form_Copy_Move"));
    setFont(UiFont(9));

    m_destinationLabel = new QLabel(QStringLiteral("目的文件夹："), this);
    m_destinationLabel->setObjectName(QStringLiteral("destinationLabel"));
    m_destinationCombo = new QComboBox(this);
    m_destinationCombo->setObjectName(QStringLiteral("destinationCombo"));
    m_destinationCombo->setEditable(true);
    m_destinationCombo->setInsertPolicy(QComboBox::InsertAlphabetically);
    m_destinationCombo->setMinimumWidth(Px(5400));
    m_destinationCombo->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_browseButton = new QPushButton(QStringLiteral("浏览"), this);
    m_browseButton->setObjectName(QStringLiteral("browseButton"));

    m_sameNameGroup = new QGroupBox(QStringLiteral("如果同名文件已经存在"), this);
    m_sameNameGroup->setObjectName(QStringLiteral("sameNameGroup"));
    m_sameNameChoices = new QButtonGroup(this);
    const QStringList captions = {
        QStringLiteral("跳过"), QStringLiteral("覆盖"), QStringLiteral("自动重命名"),
        QStringLiteral("文件大小和修改时间均相同：覆盖；否则：自动重命名"),
        QStringLiteral("文件大小相同：覆盖；否则：自动重命名")};
    auto *options = new QVBoxLayout(m_sameNameGroup);
    for (int i = 0; i < captions.size(); ++i) {
        auto *option = new QRadioButton(captions[i], m_sameNameGroup);
        option->setObjectName(QString::fromLatin1(kOptionNames[i]));
        m_sameNameChoices->addButton(option, i + 1);
        options->addWidget(option);
    }

    m_currentFileCaption = new QLabel(QStringLiteral("当前文件："), this);
    m_currentFileCaption->setObjectName(QStringLiteral("currentFileCaption"));
    m_currentFileLabel = new QLabel(this);
    m_currentFileLabel->setObjectName(QStringLiteral("currentFileLabel"));
    m_currentFileLabel->setMinimumWidth(Px(4000));
    m_progressCaption = new QLabel(QStringLiteral("进度;"), this);
    m_progressCaption->setObjectName(QStringLiteral("progressCaption"));
    m_progressBar = new QProgressBar(this);
    m_progressBar->setObjectName(QStringLiteral("progressBar"));
    m_progressBar->setTextVisible(false);
    m_progressBar->setValue(0);
    m_statusLabel = new QLabel(this);
    m_statusLabel->setObjectName(QStringLiteral("statusLabel"));

    m_startStopButton = new QPushButton(QStringLiteral("开始"), this);
    m_startStopButton->setObjectName(QStringLiteral("startStopButton"));
    m_closeButton = new QPushButton(QStringLiteral("关闭"), this);
    m_closeButton->setObjectName(QStringLiteral("closeButton"));

    auto *grid = new QGridLayout;
    grid->addWidget(m_destinationLabel, 0, 0);
    grid->addWidget(m_destinationCombo, 0, 1);
    grid->addWidget(m_browseButton, 0, 2);
    grid->addWidget(m_sameNameGroup, 1, 0, 1, 3);
    grid->addWidget(m_currentFileCaption, 2, 0);
    grid->addWidget(m_currentFileLabel, 2, 1, 1, 2);
    grid->addWidget(m_progressCaption, 3, 0);
    grid->addWidget(m_progressBar, 3, 1, 1, 2);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_statusLabel, 1);
    for (QPushButton *b : {m_startStopButton, m_closeButton}) {
        b->setMinimumSize(Px(1200), Px(400));
        buttons->addWidget(b);
    }
    auto *layout = new QVBoxLayout(this);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addLayout(grid);
    layout->addLayout(buttons);

    connect(m_browseButton, &QPushButton::clicked, this, &Form_Copy_Move::onBrowseClicked);
    connect(m_startStopButton, &QPushButton::clicked, this, &Form_Copy_Move::onStartStopClicked);
    connect(m_closeButton, &QPushButton::clicked, this, &Form_Copy_Move::close);
    connect(m_sameNameChoices, &QButtonGroup::idClicked, this,
            [this](int id) { m_chosenOption = id; });
    // Last, because it fills the combo and the button group created above.
    loadSettings();
}

Form_Copy_Move::~Form_Copy_Move()
{
    m_running = false;
}

void Form_Copy_Move::loadSettings()
{
    setWindowTitle(QStringLiteral("复制文件...-") + kAppTitle);
    setWindowIcon(AppIcon());
    LoadFolderHistory(m_destinationCombo, FolderHistoryFile());
    FitComboDropWidth(m_destinationCombo);
    // A first run offers the save folder of the downloads.
    const QString saveFolder =
        SettingsStore::Read(keys::kSettings, keys::kSaveFolder, keys::DefaultSaveFolder());
    // A saved target wins; the downloads save folder is only the fallback.
    m_destinationFolder = SettingsStore::Read(keys::kCopyMove, keys::kCopyMoveTarget, saveFolder);
    m_destinationCombo->setEditText(m_destinationFolder);
    m_chosenOption = SettingsStore::ReadInt(keys::kCopyMove, keys::kCopyMoveOp,
                                            keys::kCopyMoveOpDefault.toInt());
    // A stored value outside 1 to 5 falls back to 4, so button() below always finds a button to
    // check.
    if (m_chosenOption < 1 || m_chosenOption > 5)
        m_chosenOption = 4;
    m_sameNameChoices->button(m_chosenOption)->setChecked(true);
}

void Form_Copy_Move::addFile(const QString &path)
{
    // Offset 0 and the default length of -1 copy the whole file.
    m_sources.append(CopySource{path});
}

void Form_Copy_Move::addSource(const CopySource &source)
{
    m_sources.append(source);
}

void Form_Copy_Move::onBrowseClicked()
{
    QString folder =
        BrowseForFolder(m_destinationCombo->currentText(), QStringLiteral("请选择要浏览的文件夹:"));
    // Ends in "/" like the folder that run stores.
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    m_destinationCombo->setEditText(folder);
}

void Form_Copy_Move::onStartStopClicked()
{
    run(true);
}

void Form_Copy_Move::run(bool showMessage)
{
    // An empty result means the folder could not be made, and nothing runs.
    QString text = EnsureFolderPath(m_destinationCombo->currentText().trimmed());
    m_destinationCombo->setEditText(text);
    if (text.isEmpty()) {
        ShowMessage(QStringLiteral("创建文件夹出错！"), MessageIcon::Error);
        return;
    }
    if (!text.endsWith(QLatin1Char('/')))
        text += QLatin1Char('/');
    m_destinationCombo->setEditText(text);
    m_destinationFolder = text;
    // Saved before the checks below, so a click that stops a run or finds no source still stores
    // folder and choice.
    SettingsStore::Write(keys::kCopyMove, keys::kCopyMoveTarget, m_destinationFolder);
    SettingsStore::Write(keys::kCopyMove, keys::kCopyMoveOp, QString::number(m_chosenOption));

    bool listed = false;
    // Compared case-insensitively and without surrounding spaces, so "D:/A/" and "d:/a/" make one
    // history entry.
    for (int i = 0; i < m_destinationCombo->count() && !listed; ++i)
        listed = m_destinationCombo->itemText(i).trimmed().toLower() == text.trimmed().toLower();
    if (!listed)
        m_destinationCombo->addItem(text.trimmed());
    m_destinationCombo->setEditText(text);
    SaveFolderHistory(m_destinationCombo, FolderHistoryFile());

    m_currentFileLabel->clear();
    // Missing sources are removed from m_sources for good, not only for this run.
    m_sources.erase(std::remove_if(m_sources.begin(), m_sources.end(),
                                   [](const CopySource &s) { return !FileExists(s.path); }),
                    m_sources.end());
    if (m_sources.isEmpty())
        return;

    if (m_running) {
        // A second call during a run stops it before its next file.
        m_startStopButton->setText(QStringLiteral("开始"));
        m_running = false;
        return;
    }
    m_startStopButton->setText(QStringLiteral("停止"));
    m_running = true;
    m_statusLabel->clear();
    // The range is the source count + 1. With 3 sources the bar runs 0 to 4 and shows 1, 2, 3, so
    // it never looks full before being reset to 0.
    m_progressBar->setRange(0, int(m_sources.size()) + 1);
    m_progressBar->setValue(0);

    QPointer<Form_Copy_Move> self(this);
    // Local copies, so events handled during the loop cannot change the list or the target while a
    // run is under way.
    const QList<CopySource> sources = m_sources;
    const QString destination = m_destinationFolder;
    int failed = 0;
    for (int i = 0; i < sources.size(); ++i) {
        if (!self || !m_running)
            break;
        m_progressBar->setValue(i + 1);
        const SplitPath parts = SplitFilePath(sources[i].path);
        // A source already in the destination folder is passed over and not counted as failed.
        if (SameFolder(parts.folder, destination))
            continue;
        m_currentFileLabel->setText(parts.fileName());
        // Lets a stop click or a close reach the dialog. The dialog may also be deleted here, for
        // example when delete-on-close is set, hence the check of self.
        QCoreApplication::processEvents();
        if (!self)
            return;
        // Only Failed is counted; skipped files and files already there count as done.
        if (CopyIntoFolder(sources[i], parts.fileName(), destination,
                           SameNameChoice(m_chosenOption)) == CopyOutcome::Failed)
            ++failed;
    }
    if (!self)
        return;
    m_running = false;
    m_progressBar->setValue(0);
    m_currentFileLabel->clear();
    m_startStopButton->setText(QStringLiteral("开始"));
    // The status was cleared at the start, so it only ever reports this run's failures.
    if (failed > 0)
        m_statusLabel->setText(QStringLiteral("%1 个文件复制失败").arg(failed));
    if (showMessage)
        ShowMessage(QStringLiteral("复制文件完成！"), MessageIcon::Information);
}

void Form_Copy_Move::reject()
{
    // Escape also ends a run before its next file.
    m_running = false;
    QDialog::reject();
}

void Form_Copy_Move::closeEvent(QCloseEvent *event)
{
    // Closing the window ends a run before its next file.
    m_running = false;
    QDialog::closeEvent(event);
}

} // namespace quorvex
