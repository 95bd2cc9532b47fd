#pragma once

// The program's one window: the split pane, the join pane and the bottom strip with
// the copy buffer and the options. Controls are public members named as the program
// names them; each also carries that name as its object name.

#include <QMainWindow>
#include <QPointer>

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

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    // The single main window: the existing one, or a new one that has run its open
    // step (restoring the saved state) but is not shown yet.
    static MainWindow* Instance();
    // The existing main window, or nullptr; never creates one.
    static MainWindow* Existing();

    ~MainWindow() override;

    // Locks (true) or unlocks (false) every control; unlocking applies the Trash rule.
    void DisableControls(bool disable);
    void DoTitle();

    // Size feedback of the split pane.
    void CalcSize();
    bool CalcSplitSize();
    quint64 PieceSizeInBytes();

    // Pops up the Edit menu at the press when it is a contextual click.
    void ShowEditMenu(const QMouseEvent& press);

    // A document handed to the program: ".001" (any letter case) goes to the join
    // pane, any other existing file to the split pane; folders and missing items are
    // ignored.
    void OpenDocument(const QString& path);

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

public slots:
    void btnSplit_Action();
    void btnJoin_Action();
    // Quits the program through the window's close step.
    void Quit();

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    MainWindow();

    void BuildControls();
    void BuildMenus();
    void ConnectHandlers();
    void SetFocusOrder();

    // Window state.
    void OpenStep();
    void CloseStep();
    void CentreHorizontally();
    void CentreVertically();

    // Path fields.
    void FileCheck(PathField* field, QCheckBox* same, PathField* folder, bool splitPane);
    void FolderCheck(PathField* field);
    void DestinationFromFile(PathField* file, QCheckBox* same, PathField* folder);
    void FileDropped(PathField* field, const QString& path);
    void FolderDropped(PathField* field, QCheckBox* same, const QString& path);
    void ChooseFile(PathField* field, bool splitPane);
    void ChooseFolderFor(PathField* field, QCheckBox* same);
    void EditCommand(QAction* action);

    // Runs.
    void ShowRunControls(QProgressBar* bar, QLabel* percent, QPushButton* stop);
    void HideRunControls(QProgressBar* bar, QLabel* percent, QPushButton* stop);
    void RunEnded();

    static QPointer<MainWindow> s_instance;
    QList<QWidget*> m_controls; // every on-screen control, in the window's order
    bool m_running = false;
    bool m_closeAfterRun = false;
    bool m_closeStepDone = false;
};

// Locks or unlocks the main window's controls (when there is a main window).
void DisableControls(bool disable);
