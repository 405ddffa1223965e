#pragma once

#include "tools/copyrun.h"

#include <QDialog>
#include <QList>

class QButtonGroup;
class QComboBox;
class QGroupBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QRadioButton;

namespace quorvex
{

// Copies a set of files into a folder the user picks, with a choice of what
// happens when a file of the same name is already there.
class Form_Copy_Move final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Form_Copy_Move)
public:
    explicit Form_Copy_Move(QWidget *parent = nullptr);
    ~Form_Copy_Move() override;

    // The files to copy, in order.
    void addFile(const QString &path);
    // A file whose content lies at a known place inside it (a cache entry).
    void addSource(const CopySource &source);
    int fileCount() const { return int(m_sources.size()); }
    // Only copying is offered; moving is not used by any caller.
    void setMoveFiles(bool move) { m_moveFiles = move; }
    QString destinationFolder() const { return m_destinationFolder; }

    // Starts a run, or stops the one going on.
    void run(bool showMessage);
    bool isRunning() const { return m_running; }

public slots:
    void reject() override;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    QLabel *m_destinationLabel = nullptr;
    QComboBox *m_destinationCombo = nullptr;
    QPushButton *m_browseButton = nullptr;
    QGroupBox *m_sameNameGroup = nullptr;
    QButtonGroup *m_sameNameChoices = nullptr;
    QLabel *m_currentFileCaption = nullptr;
    QLabel *m_currentFileLabel = nullptr;
    QLabel *m_progressCaption = nullptr;
    QProgressBar *m_progressBar = nullptr;
    QLabel *m_statusLabel = nullptr; // how many files failed in the last run
    QPushButton *m_startStopButton = nullptr;
    QPushButton *m_closeButton = nullptr;

    QList<CopySource> m_sources;
    QString m_destinationFolder;
    bool m_moveFiles = false;
    bool m_running = false;
    int m_chosenOption = 4;

    void loadSettings();
    void onBrowseClicked();
    void onStartStopClicked();
};

} // namespace quorvex
