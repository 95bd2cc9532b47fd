#pragma once

// The program's one window: the split pane, the join pane and the bottom strip with
// the copy buffer and the options. Controls are public members named as the program
// names them; each also carries that name as its object name.

#include <QMainWindow>
#include <QPointer>

#include "engine/work/load_loop.h"

#include <functional>
#include <vector>

class QAction;
class QCheckBox;
class QComboBox;
class QFrame;
class QLineEdit;
class QLabel;
class QMenu;
class QMenuBar;
class QProgressBar;
class QPushButton;
class QSlider;
class PathField;
class CopyRun;
struct PlanFinding;
class EngineObserver;

// Where a document handed to the program goes: by its name, or to the split pane.
enum class DocumentPane { ByName, Split };

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    // The single main window: the existing one, or a new one that has run its open
    // step (restoring the saved state) but is not shown yet.
    static MainWindow* Instance();
    // The existing main window, or nullptr; never creates one.
    static MainWindow* Existing();

    ~MainWindow() override;

    // Locks (true) or unlocks (false) every control but `keep`; unlocking applies the
    // Trash rule.
    void DisableControls(bool disable, QWidget* keep = nullptr);
    // The title: the program's name, or while a run goes, its progress, speed and
    // time left followed by the program's name.
    void DoTitle();
    void SetRunStatus(const QString& status);

    // Size feedback of the split pane: the file's size, and the piece count of the
    // typed size (false when the size is refused).
    void CalcSize();
    bool CalcSplitSize();
    // The recovery pieces chosen, 0 for none.
    int RecoveryPieces() const;
    // The typed piece size in bytes, 0 when there is none.
    quint64 PieceSizeInBytes();

    // Pops up the Edit menu at the press when it is a contextual click.
    void ShowEditMenu(const QMouseEvent& press);
    // Pops up the Edit menu at the field's text cursor, as the Menu key and Shift+F10
    // do in every text field of the window.
    void ShowEditMenuFor(QLineEdit* field);

    // A document handed to the program: by name, ".001" (any letter case) goes to the
    // join pane, a recovery piece ("NAME.rec002") puts its set's first piece there, and
    // any other existing file goes to the split pane; asked for the split pane, any
    // existing file goes there. Folders and missing items are ignored.
    void OpenDocument(const QString& path, DocumentPane pane = DocumentPane::ByName);

    // True while a split or join runs.
    bool IsRunning() const { return m_running; }

    // Split pane.
    QLabel* StaticText1;
    QLabel* stSizeInfo;
    QPushButton* btnSplitFile;
    PathField* edSplitFile;
    QPushButton* PushButton1;
    QLabel* StaticText3;
    QLineEdit* edSize;
    QComboBox* pmSize;
    QLabel* stPieceInfo;
    QCheckBox* cbSplitSame;
    QPushButton* btnSplitFolder;
    PathField* edSplitFolder;
    QPushButton* PushButton2;
    QPushButton* btnSplit;
    QLabel* stSplitPer;
    QProgressBar* pbSplit;
    QPushButton* btnSplitStop;
    // Recovery pieces the split adds: "None", then counts; on the Split button's row
    // while no run shows its bar there.
    QLabel* stRecovery;
    QComboBox* pmRecovery;
    QFrame* Separator1;
    // Join pane.
    QLabel* StaticText2;
    QPushButton* btnJoinFile;
    PathField* edJoinFile;
    QPushButton* PushButton3;
    QCheckBox* cbJoinSame;
    QPushButton* btnJoinFolder;
    PathField* edJoinFolder;
    QPushButton* PushButton4;
    QCheckBox* cbDeletePieces;
    QCheckBox* cbTrash;
    QPushButton* btnJoin;
    QLabel* stJoinPer;
    QLabel* stJoinBusy; // in place of the percentage and the bar while no share is known
    QProgressBar* pbJoin;
    QPushButton* btnJoinStop;
    QFrame* Separator2;
    // Bottom strip.
    QLabel* StaticText4;
    QSlider* sliderBuffer;
    QLabel* stMB;
    QCheckBox* cbRemember;
    QCheckBox* cbOpen;
    QPushButton* btnNotify;

    // Menus.
    QMenuBar* MenuBar1;
    QMenu* EditMenu;
    QAction* EditUndo;
    QAction* UntitledMenu1;
    QAction* EditCut;
    QAction* EditCopy;
    QAction* EditPaste;
    QAction* EditClear;
    QAction* EditSelectAll;
    QMenu* HelpMenu;
    QAction* HelpUserguide;
    QAction* HelpWebsite;
    QAction* HelpAbout;
    QAction* FileQuit;
    // Control+W hides the window, Control+M minimises it (hides it on macOS), whatever
    // control has the focus.
    QAction* WindowHide;
    QAction* WindowMinimize;

signals:
    // The close step has written the window's state to the preferences file.
    void CloseStepDone();
    // A copy is about to start on its thread; the window owns it until it ends.
    void RunStarted(CopyRun* run);
    // The same for the look at a set before a join (it may read recovery pieces whole).
    void LookStarted(CopyRun* run);

public slots:
    void btnSplit_Action();
    void btnJoin_Action();
    // Quits the program through the window's close step.
    void Quit();

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    // The text fields' keyboard and contextual-menu events: the window's Edit menu in
    // place of Qt's own.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // What the split pane and the join pane have alike: the path fields with their
    // same-place option, and the run controls. Handlers take a pane, not its widgets.
    struct Pane {
        enum class Kind { Split, Join };
        Kind kind = Kind::Split;
        PathField* file = nullptr;
        QPushButton* chooseFile = nullptr;
        QCheckBox* same = nullptr;
        PathField* folder = nullptr;
        QPushButton* chooseFolder = nullptr;
        QProgressBar* bar = nullptr;
        QLabel* percent = nullptr;
        QPushButton* stop = nullptr;
        QLabel* busy = nullptr; // words in place of the bar, where the pane has them
    };
    // How a run that was not a failure ends: the folder to open when asked, what a
    // stop removes, and the completion alert's sentences.
    struct RunEnding {
        QString folder;
        bool openFolder = false;
        std::function<void()> discard;
        QString spoken;
        QString dialog;
    };

    MainWindow();

    void BuildControls();
    void BuildPanes();
    void BuildMenus();
    // What assistive technology says for each control, and the labels' fields.
    void NameControls();
    void ConnectHandlers();
    void SetFocusOrder();

    // Window state. The open step fills the fields before the options that react to
    // them, so that each change handler sees the state it depends on.
    void OpenStep();
    void RestoreTitleAndUnits();
    void RestorePaths();
    void RestoreOptions();
    void RestorePosition();
    void CloseStep();
    void CentreHorizontally();
    void CentreVertically();

    // Path fields.
    void ConnectPane(const Pane& pane);
    void FileCheck(const Pane& pane);
    void FolderCheck(PathField* field);
    void DestinationFromFile(const Pane& pane);
    void FileDropped(const Pane& pane, const QString& path);
    void FolderDropped(const Pane& pane, const QString& path);
    void ChooseFile(const Pane& pane);
    void ChooseFolderFor(const Pane& pane);
    void EditCommand(QAction* action);
    // Each Edit item is enabled only when it applies to the focused field.
    void UpdateEditItems();

    // Runs.
    // Locks the window for a run and puts the focus on Stop. With `busy` words the
    // run tells no share done: they stand in place of the bar and in the title.
    // Called again while a run goes (the look before a join, then its copy), it only
    // changes what the bar row shows.
    void ShowRunControls(const Pane& pane, const QString& busy = QString());
    void HideRunControls(const Pane& pane);
    // The focus goes back to where it was when the run began (the pane's run button
    // when that cannot take it), before Stop is hidden.
    void RestoreFocus(const Pane& pane);
    QPushButton* RunButton(const Pane& pane) const;
    void FinishFailedRun(const Pane& pane, const QString& message);
    void FinishRun(const Pane& pane, RunOutcome outcome, const RunEnding& ending);
    // After a join that rebuilt pieces still lost on disk: offers to write them back
    // (what sundra-cli repair does), with the join pane's Stop.
    void OfferWriteBack(const QString& firstPiece);
    void RunEnded();
    // Runs the copy on a thread of its own, the window's events going on meanwhile,
    // and returns how it ended; Stop reaches it through StopRun.
    enum class Work { Copy, Look };
    RunOutcome CopyWithStop(const std::function<void(int)>& showProgress,
        const std::function<RunOutcome(EngineObserver&)>& copy, Work work = Work::Copy);
    void StopRun();
    // Raises a plan's findings in order; false when one refused or was answered No.
    // `afterYes` runs once the user agreed that older pieces may go.
    bool SettleFindings(const std::vector<PlanFinding>& findings, const std::function<void()>& afterYes);

    static QPointer<MainWindow> s_instance;
    Pane m_split;
    Pane m_join;
    QList<QWidget*> m_controls; // every on-screen control, in the window's order
    bool m_running = false;
    QPointer<QWidget> m_focusBeforeRun;
    QString m_stopDescription; // Stop's own, while busy words stand in for it
    CopyRun* m_run = nullptr; // the copy going on, owned by the handler that started it
    QString m_runStatus;
    bool m_closeAfterRun = false;
    bool m_closeStepDone = false;
};
