// The window side of a split and a join: the checks with their messages and focus,
// the questions, locking the window, the progress display, Stop, and the finishing
// steps. The copying itself is the engine's.

#include "main_window/main_window.h"

#include "engine/engine_observer.h"
#include "engine/engine_texts.h"
#include "engine/globals.h"
#include "engine/piece_files.h"
#include "engine/split_join.h"
#include "main_window/path_field.h"
#include "main_window/path_text.h"
#include "messages/alert.h"
#include "messages/message_routines.h"
#include "shell/sup_shell.h"
#include "text/sup_misc.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>

namespace {

// Bytes per step of the copy-buffer slider, which counts in MB.
constexpr qint64 kBytesPerBufferStep = 1048576;

// What the engine sees of the window while a run copies.
class RunObserver final : public EngineObserver {
public:
    RunObserver(QProgressBar* bar, QLabel* percent)
        : m_bar(bar)
        , m_percent(percent)
    { }

    void ShowProgress(int percent) override
    {
        m_bar->setValue(percent);
        m_bar->setMaximum(100);
        m_bar->show();
        m_percent->setText(QString::number(m_bar->value()) + QLatin1Char('%'));
        // Drawn at once, but only when there is something new to draw: a large file
        // moves the percentage only every few loads.
        if (m_bar->value() != m_drawn) {
            m_drawn = m_bar->value();
            m_bar->repaint();
            m_percent->repaint();
        }
    }
    void ProcessEvents() override { QCoreApplication::processEvents(QEventLoop::AllEvents); }
    bool StopRequested() override { return Aborted; }
    bool AskUser(const QString& question) override { return ::AskUser(question); }
    void NotifyUser(const QString& message) override { ::NotifyUser(message); }

private:
    QProgressBar* m_bar;
    QLabel* m_percent;
    int m_drawn = -1;
};

} // namespace

void MainWindow::ShowRunControls(QProgressBar* bar, QLabel* percent, QPushButton* stop)
{
    DisableControls(true);
    bar->setEnabled(true);
    percent->setEnabled(true);
    bar->setValue(0);
    bar->setMaximum(100);
    bar->show();
    bar->repaint();
    percent->setText(QStringLiteral("0%"));
    percent->show();
    percent->repaint();
    stop->show();
    stop->setEnabled(true);
    Aborted = false;
    m_running = true;
}

void MainWindow::HideRunControls(QProgressBar* bar, QLabel* percent, QPushButton* stop)
{
    bar->setValue(0);
    bar->hide();
    percent->hide();
    stop->hide();
}

void MainWindow::btnSplit_Action()
{
    if (m_running)
        return;
    // 1. The file to split (a folder passes here and is refused by the size check).
    const QString source = edSplitFile->text();
    if (!PathNamesItem(source)) {
        NotifyUser(EngineTexts::SplitFileMissing());
        edSplitFile->setFocus();
        return;
    }
    // 2. The destination folder, one trailing separator dropped from the field first.
    DropTrailingSeparator(edSplitFolder);
    const QString folder = edSplitFolder->text();
    if (!PathNamesFolder(folder)) {
        NotifyUser(EngineTexts::SplitFolderMissing());
        edSplitFolder->setFocus();
        return;
    }
    // 3. The piece size, taken now: the question below is modal, and a document handed
    // over meanwhile may change the fields.
    if (!(LeadingNumber(edSize->text()) > 0 && CalcSplitSize())) {
        NotifyUser(EngineTexts::InvalidPieceSize());
        edSize->setFocus();
        return;
    }
    const qint64 pieceSize = static_cast<qint64>(PieceSizeInBytes());
    // 4. An existing set of pieces goes only when the user agrees.
    RunObserver observer(pbSplit, stSplitPer);
    if (!DeletePiecesBeforeSplit(source, observer))
        return;
    // 5. At most 999 pieces.
    const qint64 length = QFileInfo(source).size();
    if (!WithinPieceLimit(length, pieceSize)) {
        NotifyUser(EngineTexts::TooManyPieces());
        return;
    }

    const bool openFolder = cbOpen->isChecked();
    ShowRunControls(pbSplit, stSplitPer, btnSplitStop);
    const RunOutcome outcome
        = RunSplit({source, pieceSize, sliderBuffer->value() * kBytesPerBufferStep}, observer);

    if (outcome == RunOutcome::Failed) {
        HideRunControls(pbSplit, stSplitPer, btnSplitStop);
        NotifyUser(EngineTexts::SplitFailed());
        DisableControls(false);
        RunEnded();
        return;
    }
    DisableControls(false);
    if (openFolder && PathNamesFolder(folder))
        OpenFolderAfterRun(folder);
    if (outcome == RunOutcome::Stopped)
        DiscardSplitPieces(source, observer);
    else
        AlertUser(EngineTexts::SplitSpoken(), EngineTexts::SplitDialog());
    HideRunControls(pbSplit, stSplitPer, btnSplitStop);
    RunEnded();
}

void MainWindow::btnJoin_Action()
{
    if (m_running)
        return;
    // 1. The first piece.
    const QString firstPiece = edJoinFile->text();
    if (!PathNamesItem(firstPiece)) {
        NotifyUser(EngineTexts::JoinFileMissing());
        edJoinFile->setFocus();
        return;
    }
    // 2. and 3. The destination folder, one trailing separator dropped first.
    DropTrailingSeparator(edJoinFolder);
    const QString folder = edJoinFolder->text();
    if (!PathNamesFolder(folder)) {
        NotifyUser(EngineTexts::JoinFolderMissing());
        edJoinFolder->setFocus();
        return;
    }
    // 4. The set starts with ".001".
    if (!firstPiece.right(4).endsWith(QLatin1String(".001"), Qt::CaseInsensitive)) {
        NotifyUser(EngineTexts::JoinFileNot001());
        return;
    }
    // A set with a gap would silently lose everything after it.
    const QString missing = FindMissingPiece(firstPiece);
    if (!missing.isEmpty()) {
        NotifyUser(EngineTexts::PieceMissing(missing));
        return;
    }
    // 5. The target beside the pieces. A folder there is never deleted: creating the
    // joined file then fails and nothing is lost.
    const QString target = PieceBase(firstPiece);
    if (PathNamesItem(target) && !PathNamesFolder(target)) {
        if (!AskUser(EngineTexts::OverwriteTarget()))
            return;
        RemoveFile(target);
    }

    const bool deletePieces = cbDeletePieces->isChecked();
    const bool toTrash = cbTrash->isChecked();
    const bool openFolder = cbOpen->isChecked();
    ShowRunControls(pbJoin, stJoinPer, btnJoinStop);
    RunObserver observer(pbJoin, stJoinPer);
    const RunOutcome outcome
        = RunJoin({firstPiece, sliderBuffer->value() * kBytesPerBufferStep, deletePieces}, observer);

    if (outcome == RunOutcome::Failed) {
        HideRunControls(pbJoin, stJoinPer, btnJoinStop);
        DisableControls(false);
        NotifyUser(EngineTexts::JoinFailed());
        RunEnded();
        return;
    }
    const bool stopped = outcome == RunOutcome::Stopped;
    if (deletePieces && !stopped)
        DeletePiecesAfterJoin(firstPiece, toTrash, observer);
    DisableControls(false);
    if (openFolder && PathNamesFolder(folder))
        OpenFolderAfterRun(folder);
    if (!stopped)
        AlertUser(EngineTexts::JoinSpoken(), EngineTexts::JoinDialog());
    else
        DiscardJoinedFile(firstPiece);
    HideRunControls(pbJoin, stJoinPer, btnJoinStop);
    RunEnded();
}
