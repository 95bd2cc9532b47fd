// The window side of a split and a join: the checks with their messages and focus,
// the questions, locking the window, the progress display, Stop, and the finishing
// steps. The copying itself is the engine's.

#include "main_window/main_window.h"

#include "desktop/desktop_handover.h"
#include "desktop/desktop_progress.h"
#include "engine/checking/set_check.h"
#include "engine/checking/set_repair.h"
#include "engine/joining/join_run.h"
#include "engine/joining/set_removal.h"
#include "engine/pieces/engine_texts.h"
#include "engine/pieces/piece_files.h"
#include "engine/planning/run_plan.h"
#include "engine/recovery/recovery_pieces.h"
#include "engine/runs/copy_run.h"
#include "engine/splitting/split_run.h"
#include "engine/work/engine_observer.h"
#include "main_window/path_field.h"
#include "main_window/path_text.h"
#include "messages/alert.h"
#include "messages/message_routines.h"
#include "settings/pref_keys.h"
#include "text/number_text.h"
#include "text/run_texts.h"
#include "text/transfer_rate.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>

#include <functional>

namespace {

// Bytes per step of the copy-buffer slider, which counts in MB.
constexpr qint64 kBytesPerBufferStep = 1048576;

// The window's side of a run: the bar and the percentage, the speed and the time left
// in the window's title and the bar's tooltip, the taskbar entry's progress, and the
// questions and messages of the steps around the copy.
class RunObserver final : public EngineObserver {
public:
    RunObserver(QProgressBar* bar, QLabel* percent, std::function<void(const QString&)> status)
        : m_bar(bar)
        , m_percent(percent)
        , m_status(std::move(status))
    { }
    ~RunObserver() override { Finish(); }

    // The bytes the run moves, for its speed and time left; the clock starts here.
    // A run of several passes gives where each ends: each is timed at its own speed.
    void Start(qint64 total) { Start(std::vector<qint64> {total}); }
    void Start(std::vector<qint64> passes)
    {
        m_total = passes.back();
        m_clock.start();
        m_rate = TransferRate();
        m_rate.SetPasses(std::move(passes));
    }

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
        if (!m_clock.isValid())
            return;
        const qint64 done = m_total * percent / 100;
        m_rate.Sample(done, m_clock.elapsed());
        const QString status = ProgressStatus(percent, m_rate, done, m_total);
        m_bar->setToolTip(status);
        m_status(status);
        ShowTaskbarProgress(percent / 100.0);
        m_showing = true;
    }
    // The title, the tooltip and the taskbar entry go back to rest.
    void Finish()
    {
        if (!m_showing)
            return;
        m_showing = false;
        m_bar->setToolTip(QString());
        m_status(QString());
        ClearTaskbarProgress();
    }
    // The steps around the copy (old pieces, deleting a joined set) are not stopped;
    // the copy's own Stop is the run's.
    bool StopRequested() override { return false; }
    void NotifyUser(const QString& message) override { Messages::NotifyUser(message); }

private:
    QProgressBar* m_bar;
    QLabel* m_percent;
    std::function<void(const QString&)> m_status;
    int m_drawn = -1;
    qint64 m_total = 0;
    QElapsedTimer m_clock;
    TransferRate m_rate;
    bool m_showing = false;
};

} // namespace

RunOutcome MainWindow::CopyWithStop(const std::function<void(int)>& showProgress,
    const std::function<RunOutcome(EngineObserver&)>& copy, Work work)
{
    // The copy runs on a thread of its own while the window's event loop goes on, so
    // the window repaints and takes Stop whatever the disk does; this returns when the
    // copy is done. Finished is queued behind the last progress, so that is shown first.
    CopyRun run(copy);
    RunOutcome outcome = RunOutcome::Failed;
    QEventLoop loop;
    connect(&run, &CopyRun::Progress, this, showProgress);
    connect(&run, &CopyRun::Finished, &loop, [&](RunOutcome ended) {
        outcome = ended;
        loop.quit();
    });
    m_run = &run;
    if (work == Work::Copy)
        emit RunStarted(&run);
    else
        emit LookStarted(&run);
    run.Start();
    loop.exec();
    m_run = nullptr;
    return outcome;
}

void MainWindow::StopRun()
{
    if (m_run)
        m_run->RequestStop();
}

void MainWindow::ShowRunControls(const Pane& pane, const QString& busy)
{
    if (!m_running) {
        m_focusBeforeRun = QApplication::focusWidget();
        m_stopDescription = pane.stop->accessibleDescription();
    }
    // A keyboard user (and a screen reader) lands on the one thing to do now, before
    // the controls are locked: a locked control holding the focus would hand it on
    // down the chain, one control after another.
    pane.stop->show();
    pane.stop->setEnabled(true);
    pane.stop->setFocus();
    DisableControls(true, pane.stop);
    // The split's bar takes the row where the recovery choice stands.
    if (pane.kind == Pane::Kind::Split) {
        stRecovery->hide();
        pmRecovery->hide();
    }
    const bool words = !busy.isEmpty() && pane.busy;
    pane.bar->setEnabled(true);
    pane.percent->setEnabled(true);
    pane.bar->setValue(0);
    pane.bar->setMaximum(busy.isEmpty() ? 100 : 0);
    pane.bar->setVisible(!words);
    pane.percent->setText(QStringLiteral("0%"));
    pane.percent->setVisible(!words);
    if (pane.busy) {
        pane.busy->setText(busy);
        pane.busy->setEnabled(words);
        pane.busy->setVisible(words);
    }
    // Read once, with Stop, when the focus lands there.
    pane.stop->setAccessibleDescription(words ? busy : m_stopDescription);
    SetRunStatus(busy);
    pane.bar->repaint();
    pane.percent->repaint();
    m_running = true;
}

QPushButton* MainWindow::RunButton(const Pane& pane) const
{
    return pane.kind == Pane::Kind::Split ? btnSplit : btnJoin;
}

void MainWindow::HideRunControls(const Pane& pane)
{
    stRecovery->show();
    pmRecovery->show();
    pane.bar->setValue(0);
    pane.bar->hide();
    pane.percent->hide();
    if (pane.busy && pane.busy->isVisible()) {
        pane.busy->hide();
        SetRunStatus(QString());
    }
    pane.stop->setAccessibleDescription(m_stopDescription);
    pane.stop->hide();
}

void MainWindow::RestoreFocus(const Pane& pane)
{
    QWidget* back = m_focusBeforeRun;
    if (!back || !back->isEnabled() || !back->isVisible() || back == pane.stop)
        back = RunButton(pane);
    back->setFocus();
}

void MainWindow::FinishFailedRun(const Pane& pane, const QString& message)
{
    HideRunControls(pane);
    // A failed join tells the user over the unlocked window, a failed split over the
    // locked one; either way nothing is opened, removed or announced.
    if (pane.kind == Pane::Kind::Join)
        DisableControls(false);
    Messages::NotifyUser(message);
    DisableControls(false);
    RestoreFocus(pane);
    RunEnded();
}

void MainWindow::FinishRun(const Pane& pane, RunOutcome outcome, const RunEnding& ending)
{
    DisableControls(false);
    if (ending.openFolder && PathNamesFolder(ending.folder))
        Handover::OpenFolderAfterRun(ending.folder);
    if (outcome == RunOutcome::Stopped) {
        ending.discard();
    } else {
        // The user switched away during a long run: the desktop says it too.
        if (!isActiveWindow() && GetBoolPref(PrefKeys::Alert()))
            NotifyDesktop(ending.dialog);
        AlertUser(ending.spoken, ending.dialog);
    }
    // Hidden only now: while the modal completion dialog is open, the bar still shows
    // where the run ended.
    RestoreFocus(pane);
    HideRunControls(pane);
    RunEnded();
}

bool MainWindow::SettleFindings(
    const std::vector<PlanFinding>& findings, const std::function<void()>& afterYes)
{
    // The findings come in the order their messages are listed for the user: the
    // first refusal ends the click, leaving the focus on the field at fault; a
    // question answered No ends it too.
    for (const PlanFinding& finding : findings) {
        if (finding.IsQuestion()) {
            if (!Messages::AskUser(FindingText(finding)))
                return false;
            if (finding.what == Finding::PiecesExist && afterYes)
                afterYes();
            continue;
        }
        Messages::NotifyUser(FindingText(finding));
        QWidget* field = nullptr;
        switch (finding.what) {
        case Finding::SplitFileMissing: field = edSplitFile; break;
        case Finding::SplitFolderMissing: field = edSplitFolder; break;
        case Finding::InvalidPieceSize: field = edSize; break;
        case Finding::JoinFileMissing: field = edJoinFile; break;
        case Finding::JoinFolderMissing: field = edJoinFolder; break;
        default: break;
        }
        if (field)
            field->setFocus();
        return false;
    }
    return true;
}

void MainWindow::btnSplit_Action()
{
    if (m_running)
        return;
    // One trailing separator goes once there is a file to split.
    if (PathNamesItem(edSplitFile->text()))
        DropTrailingSeparator(edSplitFolder);
    // The piece size is taken now: a question below is modal, and a document handed
    // over meanwhile may change the fields. The size check of the field speaks first
    // when the size is too large for the file.
    const bool fileThere = PathNamesItem(edSplitFile->text()) && PathNamesFolder(edSplitFolder->text());
    const bool sizeTyped = fileThere && LeadingNumber(edSize->text()) > 0 && CalcSplitSize();
    const SplitPlan plan = PlanSplit({.source = edSplitFile->text(),
        .folder = edSplitFolder->text(),
        .pieceSize = sizeTyped ? static_cast<qint64>(PieceSizeInBytes()) : 0,
        .piecesFolder = QString(),
        .recovery = RecoveryPieces()});
    if (!SettleFindings(plan.findings, [&] { RemoveOldSet(plan); }))
        return;

    const QString folder = edSplitFolder->text();
    const bool openFolder = cbOpen->isChecked();
    RunObserver observer(pbSplit, stSplitPer, [this](const QString& status) { SetRunStatus(status); });
    ShowRunControls(m_split);
    PieceSet written;
    SplitReport report;
    const SplitRequest request {.sourcePath = plan.source,
        .pieceSize = plan.pieceSize,
        .bufferSize = sliderBuffer->value() * kBytesPerBufferStep,
        .written = &written,
        .checksums = GetBoolPref(PrefKeys::Checksums(), true),
        .piecesBase = plan.piecesBase,
        .report = &report,
        .recovery = plan.recovery};
    observer.Start(SplitProgressPasses(plan.length, plan.pieceSize, request.recovery));
    const RunOutcome outcome = CopyWithStop([&](int percent) { observer.ShowProgress(percent); },
        [&](EngineObserver& copy) { return RunSplit(request, copy); });
    observer.Finish();
    if (outcome == RunOutcome::Failed) {
        // The pieces of a failed split would pass for a whole set (there is no checksum
        // file to tell): they go, as after Stop.
        DiscardSplitPieces(written, observer);
        const QString problem = SplitProblemText(report);
        FinishFailedRun(m_split, problem.isEmpty() ? RunTexts::SplitFailed() : problem);
        return;
    }
    FinishRun(m_split, outcome,
        {folder, openFolder, [&] { DiscardSplitPieces(written, observer); }, RunTexts::SplitSpoken(),
            RunTexts::SplitDialog()});
}

void MainWindow::btnJoin_Action()
{
    if (m_running)
        return;
    if (PathNamesItem(edJoinFile->text()))
        DropTrailingSeparator(edJoinFolder);
    // Looking at the set may read recovery pieces whole, gigabytes from a slow disk:
    // it runs as a copy does, the window answering and Stop at hand.
    JoinPlan plan;
    const JoinAsk ask {.firstPiece = edJoinFile->text(), .folder = edJoinFolder->text(), .verify = true};
    ShowRunControls(m_join, RunTexts::CheckingPieces());
    const RunOutcome looked = CopyWithStop([](int) {},
        [&](EngineObserver& run) {
            JoinAsk stoppable = ask;
            stoppable.stop = [&run] { return run.StopRequested(); };
            plan = PlanJoin(stoppable);
            return run.StopRequested() ? RunOutcome::Stopped : RunOutcome::Completed;
        },
        Work::Look);
    // With nothing to ask, the copy follows at once, Stop keeping the focus.
    if (looked != RunOutcome::Completed || m_closeAfterRun || !plan.findings.empty()) {
        DisableControls(false);
        RestoreFocus(m_join);
        HideRunControls(m_join);
        const bool closedMeanwhile = m_closeAfterRun;
        RunEnded();
        if (looked != RunOutcome::Completed || closedMeanwhile)
            return; // stopped: nothing was asked or written
        if (!SettleFindings(plan.findings, {}))
            return;
    }

    const QString folder = edJoinFolder->text();
    const bool deletePieces = cbDeletePieces->isChecked();
    const RemoveHow how = cbTrash->isChecked() ? RemoveHow::ToTrash : RemoveHow::Permanently;
    const bool openFolder = cbOpen->isChecked();
    ShowRunControls(m_join);
    RunObserver observer(pbJoin, stJoinPer, [this](const QString& status) { SetRunStatus(status); });
    JoinReport report;
    observer.Start(plan.set.Length());
    // The joined file goes beside the pieces, as the window always writes it.
    const JoinRequest request {.firstPiece = plan.firstPiece,
        .bufferSize = sliderBuffer->value() * kBytesPerBufferStep,
        .syncBeforeClose = plan.MustFlush(deletePieces),
        .set = plan.set,
        .report = &report,
        .verify = true,
        .targetPath = plan.target,
        .replacing = plan.replacing};
    const RunOutcome outcome = CopyWithStop([&](int percent) { observer.ShowProgress(percent); },
        [&](EngineObserver& copy) { return RunJoin(request, copy); });
    observer.Finish();
    if (outcome == RunOutcome::Failed) {
        const QString problem = JoinProblemText(report);
        FinishFailedRun(m_join, problem.isEmpty() ? RunTexts::JoinFailed() : problem);
        return;
    }
    // Exactly the pieces that were joined go, while the window is still locked; the
    // checksum file goes with them, but only when it vouched for every one.
    // Recovery pieces go with them.
    if (deletePieces && outcome == RunOutcome::Completed)
        DeleteJoinedPieces(plan, report, how, observer);
    QStringList said {RunTexts::JoinDialog()};
    if (!report.rebuilt.isEmpty())
        said << EngineTexts::RebuiltIntoJoined(report.rebuilt);
    said << JoinCheckWords(report, EngineTexts::Form::Sentence);
    // A set kept is told what is still wrong with it on disk.
    const LostOnDisk lost = deletePieces ? LostOnDisk() : RebuiltPiecesOnDisk(report, plan.firstPiece);
    said << EngineTexts::StillLostOnDisk(lost.damaged, lost.missing);
    said.removeAll(QString());
    const bool closing = m_closeAfterRun;
    // A stopped join leaves nothing to remove: its file never took its name.
    FinishRun(
        m_join, outcome, {folder, openFolder, [] {}, RunTexts::JoinSpoken(), said.join(QLatin1Char(' '))});
    if (outcome == RunOutcome::Completed && lost.Any() && !closing)
        OfferWriteBack(plan.firstPiece);
}

void MainWindow::OfferWriteBack(const QString& firstPiece)
{
    if (m_running || !Messages::AskUser(RunTexts::OfferWriteBack()))
        return;
    // A repair tells no share done: words stand in for the bar.
    ShowRunControls(m_join, RunTexts::WritingBack());
    RepairReport report;
    const RunOutcome outcome = CopyWithStop([](int) {},
        [&](EngineObserver& run) {
            SetAssessment set = AssessSet(firstPiece, SetChecks::Read, Recovery::Lines::CheckNow);
            return RepairSet(set, report, [&run] { return run.StopRequested(); });
        });
    DisableControls(false);
    RestoreFocus(m_join);
    HideRunControls(m_join);
    const bool closing = m_closeAfterRun;
    RunEnded();
    if (closing)
        return;
    // Pieces written back before a stop or a failure stay: each is whole and checked.
    QStringList said;
    if (!report.rebuilt.isEmpty())
        said << EngineTexts::Rebuilt(report.rebuilt);
    if (outcome == RunOutcome::Failed)
        said << RepairProblemText(report);
    if (outcome == RunOutcome::Completed) {
        if (!report.remade.isEmpty())
            said << EngineTexts::RemadeRecovery(report.remade);
        said << RunTexts::SetWholeAgain();
    }
    if (!said.isEmpty())
        Messages::NotifyUser(said.join(QLatin1Char(' ')));
}
