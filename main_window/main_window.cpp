/*
 * Builds the program's single main window. The constructor places every control at fixed
 * coordinates, then groups the split and join controls into two Pane records. It goes on to add
 * the menus and window shortcuts, name the controls for assistive technology, wire the handlers
 * and set the Tab order, in that order because each step uses what the earlier ones made. The Edit
 * menu acts on whichever text field has this window's focus, and its items are re-enabled one by
 * one on every focus, selection, text or clipboard change. Closing runs the close step once and,
 * while a run goes, is put off until RunEnded.
 */
#include "main_window/main_window.h"

#include "engine/recovery/recovery_pieces.h"

#include "desktop/about_window.h"
#include "desktop/desktop_handover.h"
#include "main_window/path_field.h"
#include "messages/message_windows.h"
#include "messages/prefs_window.h"
#include "text/program_name.h"
#include "widgets/accessible_roles.h"
#include "widgets/fitted_layout.h"
#include "widgets/pictures.h"
#include "widgets/scaled_font.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QTimer>

// A guarded pointer: it turns null when the window is deleted, which WA_DeleteOnClose does on
// close, so a later Instance builds a fresh window.
QPointer<MainWindow> MainWindow::s_instance;

namespace {

// The content area is fixed; the menu bar sits above it.
constexpr int kContentWidth = 473;
// Place coordinates are within this area; the ".." buttons end at 423 + 30 = 453, leaving the same
// 20-pixel margin on the right as on the left.
constexpr int kContentHeight = 482;

// Creates a T as a child of `parent`, which then owns and deletes it, gives it its object name and
// fixed geometry, and appends it to `controls`. The order of Place calls is therefore the order of
// m_controls that DisableControls walks.
template<typename T>
T* Place(
    QWidget* parent, QList<QWidget*>& controls, const char* name, int left, int top, int width, int height)
{
    auto* control = new T(parent);
    control->setObjectName(QLatin1String(name));
    control->setGeometry(left, top, width, height);
    controls.append(control);
    return control;
}

} // namespace

// The open step runs once, right after construction, and only for a window created here; the
// window is returned unshown.
MainWindow* MainWindow::Instance()
{
    if (!s_instance) {
        s_instance = new MainWindow();
        s_instance->OpenStep();
    }
    return s_instance;
}

MainWindow* MainWindow::Existing()
{
    return s_instance;
}

// The build steps depend on their order. FitCaptions needs the captions, BuildPanes copies the
// control pointers, and ConnectHandlers needs both the panes and the menu actions. The fixed size
// is taken from the size hint only once the menu bar and every control are in place.
MainWindow::MainWindow()
{
    setObjectName(QStringLiteral("MainWindow"));
    // Closing deletes the window, which also clears s_instance.
    setAttribute(Qt::WA_DeleteOnClose);
    // With CustomizeWindowHint only the listed buttons appear: there is no maximise button, in
    // keeping with the fixed size set below.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
        | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setWindowIcon(QIcon(App48()));
    BuildControls();
    // Every caption whole in the desktop's font: the layout grows with it.
    FitCaptions(centralWidget());
    BuildPanes();
    BuildMenus();
    NameControls();
    ConnectHandlers();
    SetFocusOrder();
    setFixedSize(sizeHint());
    SetMessageOwner(this);
}

MainWindow::~MainWindow()
{
    // The application's focus and the clipboard outlive the window: their signals
    // must not reach it while its widgets are being torn down.
    disconnect(qApp, nullptr, this, nullptr);
    disconnect(QGuiApplication::clipboard(), nullptr, this, nullptr);
}

void MainWindow::BuildControls()
{
    // Every control is placed by hand in this fixed-size widget. Some controls share a spot and
    // are shown in turn: stSplitPer and the split bar lie over stRecovery and pmRecovery on the
    // Split row, and stJoinBusy covers stJoinPer and the join bar.
    auto* content = new QWidget(this);
    content->setObjectName(QStringLiteral("content"));
    content->setFixedSize(kContentWidth, kContentHeight);
    setCentralWidget(content);
    QList<QWidget*>& c = m_controls;
    // The window's font before FitCaptions; the bold captions and the scaled small ones are built
    // from it.
    const QFont base = font();
    QFont bold = base;
    bold.setBold(true);

    // Split pane.
    StaticText1 = Place<QLabel>(content, c, "StaticText1", 20, 8, 100, 20);
    StaticText1->setText(QStringLiteral("File to split"));
    StaticText1->setFont(bold);
    stSizeInfo = Place<QLabel>(content, c, "stSizeInfo", 108, 8, 345, 20);
    stSizeInfo->setText(QStringLiteral("size"));
    stSizeInfo->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    stSizeInfo->setFont(ScaledFont(base, 10));
    stSizeInfo->hide();
    btnSplitFile = Place<QPushButton>(content, c, "btnSplitFile", 20, 30, 80, 20);
    btnSplitFile->setText(QStringLiteral("File"));
    edSplitFile = Place<PathField>(content, c, "edSplitFile", 108, 28, 303, 22);
    PushButton1 = Place<QPushButton>(content, c, "PushButton1", 423, 28, 30, 20);
    StaticText3 = Place<QLabel>(content, c, "StaticText3", 20, 64, 61, 20);
    StaticText3->setText(QStringLiteral("Split size"));
    edSize = Place<QLineEdit>(content, c, "edSize", 108, 63, 74, 22);
    edSize->setAlignment(Qt::AlignRight);
    pmSize = Place<QComboBox>(content, c, "pmSize", 189, 64, 80, 20);
    stPieceInfo = Place<QLabel>(content, c, "stPieceInfo", 281, 62, 222, 20);
    stPieceInfo->setText(QStringLiteral("pieces"));
    stPieceInfo->hide();
    cbSplitSame = Place<QCheckBox>(content, c, "cbSplitSame", 108, 96, 329, 20);
    cbSplitSame->setText(QStringLiteral("Save to the same place as the file being split"));
    cbSplitSame->setFont(ScaledFont(base, 10));
    btnSplitFolder = Place<QPushButton>(content, c, "btnSplitFolder", 20, 118, 80, 20);
    btnSplitFolder->setText(QStringLiteral("Save to"));
    edSplitFolder = Place<PathField>(content, c, "edSplitFolder", 108, 117, 303, 22);
    PushButton2 = Place<QPushButton>(content, c, "PushButton2", 423, 118, 30, 20);
    btnSplit = Place<QPushButton>(content, c, "btnSplit", 20, 154, 80, 20);
    btnSplit->setText(QStringLiteral("Split"));
    btnSplit->setToolTip(QStringLiteral("Begin splitting the file"));
    stSplitPer = Place<QLabel>(content, c, "stSplitPer", 108, 150, 43, 20);
    stSplitPer->setText(QStringLiteral("0"));
    stSplitPer->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    stSplitPer->hide();
    pbSplit = Place<QProgressBar>(content, c, "pbSplit", 163, 154, 198, 20);
    btnSplitStop = Place<QPushButton>(content, c, "btnSplitStop", 373, 154, 80, 20);
    btnSplitStop->setText(QStringLiteral("Stop"));
    btnSplitStop->hide();
    stRecovery = Place<QLabel>(content, c, "stRecovery", 108, 154, 106, 20);
    stRecovery->setText(QStringLiteral("Recovery pieces:"));
    stRecovery->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    pmRecovery = Place<QComboBox>(content, c, "pmRecovery", 220, 154, 70, 20);
    pmRecovery->addItem(QStringLiteral("None"), 0);
    // Each count is both the item text and its item data, so the data reads 0 for "None" and the
    // count otherwise.
    for (const int count : Recovery::kChoices)
        pmRecovery->addItem(QString::number(count), count);
    pmRecovery->setToolTip(
        QStringLiteral("Extra pieces from which a join rebuilds missing or damaged pieces, as many as "
                       "there are recovery pieces."));
    Separator1 = Place<QFrame>(content, c, "Separator1", 20, 183, 433, 15);

    // Join pane.
    StaticText2 = Place<QLabel>(content, c, "StaticText2", 20, 203, 100, 20);
    StaticText2->setText(QStringLiteral("File to join"));
    StaticText2->setFont(bold);
    btnJoinFile = Place<QPushButton>(content, c, "btnJoinFile", 20, 227, 80, 20);
    btnJoinFile->setText(QStringLiteral("File"));
    edJoinFile = Place<PathField>(content, c, "edJoinFile", 108, 226, 303, 22);
    PushButton3 = Place<QPushButton>(content, c, "PushButton3", 423, 227, 30, 20);
    cbJoinSame = Place<QCheckBox>(content, c, "cbJoinSame", 108, 253, 308, 20);
    cbJoinSame->setText(QStringLiteral("Save to the same place as the piece files"));
    cbJoinSame->setFont(ScaledFont(base, 10));
    btnJoinFolder = Place<QPushButton>(content, c, "btnJoinFolder", 20, 277, 80, 20);
    btnJoinFolder->setText(QStringLiteral("Save to"));
    edJoinFolder = Place<PathField>(content, c, "edJoinFolder", 108, 276, 303, 22);
    PushButton4 = Place<QPushButton>(content, c, "PushButton4", 423, 277, 30, 20);
    cbDeletePieces = Place<QCheckBox>(content, c, "cbDeletePieces", 24, 310, 209, 20);
    cbDeletePieces->setText(QStringLiteral("Delete piece files when done"));
    cbTrash = Place<QCheckBox>(content, c, "cbTrash", 239, 310, 115, 20);
    cbTrash->setText(QStringLiteral("Send to Trash"));
    btnJoin = Place<QPushButton>(content, c, "btnJoin", 20, 343, 80, 20);
    btnJoin->setText(QStringLiteral("Join"));
    btnJoin->setToolTip(QStringLiteral("Begin joining the pieces"));
    stJoinPer = Place<QLabel>(content, c, "stJoinPer", 108, 342, 43, 20);
    stJoinPer->setText(QStringLiteral("0"));
    stJoinPer->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    stJoinPer->hide();
    stJoinBusy = Place<QLabel>(content, c, "stJoinBusy", 108, 342, 253, 20);
    stJoinBusy->hide();
    pbJoin = Place<QProgressBar>(content, c, "pbJoin", 163, 343, 198, 20);
    btnJoinStop = Place<QPushButton>(content, c, "btnJoinStop", 373, 343, 80, 20);
    btnJoinStop->setText(QStringLiteral("Stop"));
    btnJoinStop->hide();
    Separator2 = Place<QFrame>(content, c, "Separator2", 20, 375, 433, 15);

    // Bottom strip.
    StaticText4 = Place<QLabel>(content, c, "StaticText4", 20, 396, 80, 20);
    StaticText4->setText(QStringLiteral("Copy buffer"));
    sliderBuffer = Place<QSlider>(content, c, "sliderBuffer", 108, 400, 146, 16);
    sliderBuffer->setOrientation(Qt::Horizontal);
    // The buffer size in MB, from 4 to 128. Arrow keys move it by 4 and Page keys by 20, so one
    // Page Up from 4 gives 24.
    sliderBuffer->setRange(4, 128);
    sliderBuffer->setSingleStep(4);
    sliderBuffer->setPageStep(20);
    sliderBuffer->setTickPosition(QSlider::NoTicks);
    // With tracking off, valueChanged, and with it the MB label, fires only when the handle is
    // released, not on every step of a drag.
    sliderBuffer->setTracking(false);
    sliderBuffer->setToolTip(QStringLiteral("Higher values may result in faster split/join; the window "
                                            "answers and Stop works at once whatever the value"));
    stMB = Place<QLabel>(content, c, "stMB", 266, 396, 68, 20);
    stMB->setText(QStringLiteral("MB"));
    cbRemember = Place<QCheckBox>(content, c, "cbRemember", 20, 422, 263, 20);
    cbRemember->setText(QStringLiteral("Remember file and folder names"));
    cbOpen = Place<QCheckBox>(content, c, "cbOpen", 20, 442, 251, 20);
    cbOpen->setText(QStringLiteral("Open folder location after split/join"));
    btnNotify = Place<QPushButton>(content, c, "btnNotify", 339, 442, 114, 20);
    btnNotify->setText(QStringLiteral("Notify options..."));
    btnNotify->setFont(ScaledFont(base, 11));

    // The four reveal buttons share one caption and tooltip; their accessible names in
    // NameControls tell them apart.
    for (QPushButton* reveal : {PushButton1, PushButton2, PushButton3, PushButton4}) {
        reveal->setText(QStringLiteral(".."));
        reveal->setToolTip(QStringLiteral("Open location in %1").arg(Handover::FileManagerName()));
    }
    // Both bars count percent and start hidden, like the Stop buttons and the percent labels,
    // until a run shows them.
    for (QProgressBar* bar : {pbSplit, pbJoin}) {
        bar->setRange(0, 100);
        bar->setValue(0);
        bar->setTextVisible(false);
        bar->hide();
    }
    for (QFrame* line : {Separator1, Separator2}) {
        line->setFrameShape(QFrame::HLine);
        line->setFrameShadow(QFrame::Sunken);
    }
    // No button becomes a default button that Enter would press.
    for (QPushButton* button : content->findChildren<QPushButton*>())
        button->setAutoDefault(false);
}

void MainWindow::BuildPanes()
{
    // The braces fill Pane's fields in declaration order: kind, file, chooseFile, same, folder,
    // chooseFolder, bar, percent, stop, busy. The split pane passes no busy label, so its busy
    // stays nullptr.
    m_split = {Pane::Kind::Split, edSplitFile, btnSplitFile, cbSplitSame, edSplitFolder, btnSplitFolder,
        pbSplit, stSplitPer, btnSplitStop};
    m_join = {Pane::Kind::Join, edJoinFile, btnJoinFile, cbJoinSame, edJoinFolder, btnJoinFolder, pbJoin,
        stJoinPer, btnJoinStop, stJoinBusy};
}

void MainWindow::BuildMenus()
{
    MenuBar1 = new QMenuBar(this);
    MenuBar1->setObjectName(QStringLiteral("MenuBar1"));
    setMenuBar(MenuBar1);

    // Adds an item with its text, object name and shortcut; an empty QKeySequence leaves an item
    // without one, as for Delete and the Help items.
    const auto item = [](QMenu* menu, const char* name, const QString& text, const QKeySequence& keys) {
        QAction* action = menu->addAction(text);
        action->setObjectName(QLatin1String(name));
        action->setShortcut(keys);
        return action;
    };

    EditMenu = MenuBar1->addMenu(QStringLiteral("&Edit"));
    EditMenu->setObjectName(QStringLiteral("EditMenu"));
    EditUndo = item(EditMenu, "EditUndo", QStringLiteral("&Undo"), QKeySequence(Qt::CTRL | Qt::Key_Z));
    // The separator is itself a QAction and gets an object name like the other items.
    UntitledMenu1 = EditMenu->addSeparator();
    UntitledMenu1->setObjectName(QStringLiteral("UntitledMenu1"));
    EditCut = item(EditMenu, "EditCut", QStringLiteral("Cu&t"), QKeySequence(Qt::CTRL | Qt::Key_X));
    EditCopy = item(EditMenu, "EditCopy", QStringLiteral("&Copy"), QKeySequence(Qt::CTRL | Qt::Key_C));
    EditPaste = item(EditMenu, "EditPaste", QStringLiteral("&Paste"), QKeySequence(Qt::CTRL | Qt::Key_V));
    EditClear = item(EditMenu, "EditClear", QStringLiteral("&Delete"), QKeySequence());
    EditSelectAll
        = item(EditMenu, "EditSelectAll", QStringLiteral("Select &All"), QKeySequence(Qt::CTRL | Qt::Key_A));

    HelpMenu = MenuBar1->addMenu(QStringLiteral("&Help"));
    HelpMenu->setObjectName(QStringLiteral("HelpMenu"));
    HelpUserguide = item(HelpMenu, "HelpUserguide", QStringLiteral("&User guide"), QKeySequence());
    HelpWebsite = item(HelpMenu, "HelpWebsite", QStringLiteral("&Website"), QKeySequence());
    HelpAbout = item(HelpMenu, "HelpAbout", QStringLiteral("About"), QKeySequence());
    // AboutRole lets Qt move this item to the application menu on macOS.
    HelpAbout->setMenuRole(QAction::AboutRole);

    // The menu bar has no quit item of its own; the platform's quit shortcut reaches
    // the window's quit command.
    FileQuit = new QAction(QStringLiteral("Quit"), this);
    FileQuit->setObjectName(QStringLiteral("FileQuit"));
    FileQuit->setShortcut(QKeySequence::Quit);
    // ApplicationShortcut makes the quit keys work from any window of the application, not only
    // this one.
    FileQuit->setShortcutContext(Qt::ApplicationShortcut);
    FileQuit->setMenuRole(QAction::QuitRole);
    addAction(FileQuit);

    // Window shortcuts, so that they work whatever control has the focus (a pop-up
    // menu would otherwise take the keys). A hidden window has no taskbar entry: on
    // Linux and Windows Control+M minimises instead, as the desktop expects.
    WindowHide = new QAction(QStringLiteral("Hide"), this);
    WindowHide->setObjectName(QStringLiteral("WindowHide"));
    WindowHide->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_W));
    // WindowShortcut limits Control+W and Control+M to this window.
    WindowHide->setShortcutContext(Qt::WindowShortcut);
    addAction(WindowHide);
    WindowMinimize = new QAction(QStringLiteral("Minimize"), this);
    WindowMinimize->setObjectName(QStringLiteral("WindowMinimize"));
    WindowMinimize->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_M));
    WindowMinimize->setShortcutContext(Qt::WindowShortcut);
    addAction(WindowMinimize);
}

void MainWindow::NameControls()
{
    // A label read with its field: a screen reader says "File to split" on reaching it.
    StaticText1->setBuddy(edSplitFile);
    StaticText3->setBuddy(edSize);
    StaticText2->setBuddy(edJoinFile);
    StaticText4->setBuddy(sliderBuffer);

    // Each control says what it is for, never what it holds: the fields' texts and the
    // pop-up's unit are read as their values. A name starts with the control's visible
    // words, so that a voice-control user can say them; the two "File" buttons, the two
    // "Save to" buttons and the four ".." buttons are told apart by their pane. The
    // lines that show figures (size, pieces, percent done) are read as the figures.
    const auto name = [](QWidget* control, const QString& text, const QString& description = QString()) {
        control->setAccessibleName(text);
        if (!description.isEmpty())
            control->setAccessibleDescription(description);
    };
    // Asked for once and used in the names of all four reveal buttons.
    const QString fileManager = Handover::FileManagerName();
    name(edSplitFile, QStringLiteral("File to split"),
        QStringLiteral("Type, paste or drop the file to cut into pieces"));
    name(btnSplitFile, QStringLiteral("File: choose the file to split"));
    name(PushButton1, QStringLiteral("Show the file to split in %1").arg(fileManager));
    ShowsFigures(stSizeInfo, QStringLiteral("Size of the file to split"));
    name(edSize, QStringLiteral("Split size"), QStringLiteral("Size of each piece, in the unit beside it"));
    name(pmSize, QStringLiteral("Unit of the split size"));
    ShowsFigures(stPieceInfo, QStringLiteral("Number of pieces"));
    // The label is then read together with the recovery pop-up.
    stRecovery->setBuddy(pmRecovery);
    // Tooltips double as descriptions, so what is shown and what is read stay the same.
    name(pmRecovery, QStringLiteral("Recovery pieces"), pmRecovery->toolTip());
    name(btnSplitFolder, QStringLiteral("Save to: choose the folder for the pieces"));
    name(edSplitFolder, QStringLiteral("Destination folder for the pieces"));
    name(PushButton2, QStringLiteral("Show the folder for the pieces in %1").arg(fileManager));
    name(btnSplit, QStringLiteral("Split"), btnSplit->toolTip());
    ShowsFigures(stSplitPer, QStringLiteral("Split percent done"));
    name(pbSplit, QStringLiteral("Split progress"));
    name(btnSplitStop, QStringLiteral("Stop splitting"),
        QStringLiteral("Stop and remove the pieces written so far"));
    name(edJoinFile, QStringLiteral("File to join"),
        QStringLiteral("The first piece of the set, ending in .001"));
    name(btnJoinFile, QStringLiteral("File: choose the first piece to join"));
    name(PushButton3, QStringLiteral("Show the file to join in %1").arg(fileManager));
    name(btnJoinFolder, QStringLiteral("Save to: choose the folder for the joined file"));
    name(edJoinFolder, QStringLiteral("Destination folder for the joined file"));
    name(PushButton4, QStringLiteral("Show the folder for the joined file in %1").arg(fileManager));
    name(btnJoin, QStringLiteral("Join"), btnJoin->toolTip());
    ShowsFigures(stJoinPer, QStringLiteral("Join percent done"));
    name(pbJoin, QStringLiteral("Join progress"));
    name(stJoinBusy, QStringLiteral("What the join is doing"));
    name(btnJoinStop, QStringLiteral("Stop joining"), QStringLiteral("Stop and remove the joined file"));
    name(sliderBuffer, QStringLiteral("Copy buffer"), sliderBuffer->toolTip());
    name(btnNotify, QStringLiteral("Notify options"),
        QStringLiteral("How a finished split or join is announced"));
    NameByAccessibleName(pmSize);
    NameByAccessibleName(pmRecovery);
    // The slider's value reads as the label beside it shows it: "4 MB".
    ReadValueWithUnit(sliderBuffer, QStringLiteral("MB"));
    MarkAsSeparator(Separator1, QStringLiteral("Between splitting and joining"));
    MarkAsSeparator(Separator2, QStringLiteral("Between joining and the options"));
}

void MainWindow::SetFocusOrder()
{
    // The chain starts at the size field and ends with the reveal buttons and Notify, not in
    // on-screen order.
    const QList<QWidget*> order {edSize, pmSize, btnSplitFile, edSplitFile, btnSplitFolder, cbSplitSame,
        edSplitFolder, btnSplit, pmRecovery, btnSplitStop, btnJoinFile, edJoinFile, btnJoinFolder, cbJoinSame,
        edJoinFolder, cbDeletePieces, cbTrash, btnJoin, btnJoinStop, sliderBuffer, cbRemember, cbOpen,
        PushButton1, PushButton2, PushButton3, PushButton4, btnNotify};
    // Links each neighbouring pair: the 27 widgets give 26 setTabOrder calls, so Tab from edSize
    // goes to pmSize.
    for (qsizetype i = 1; i < order.size(); ++i)
        setTabOrder(order.at(i - 1), order.at(i));
    // StrongFocus lets each of them take the focus both by Tab and by click, whatever its class's
    // default.
    for (QWidget* w : order)
        w->setFocusPolicy(Qt::StrongFocus);
}

void MainWindow::ConnectHandlers()
{
    // Window-wide state.
    connect(sliderBuffer, &QSlider::valueChanged, this,
        [this](int value) { stMB->setText(QString::number(value) + QLatin1String(" MB")); });
    // Trash is enabled only while Delete is checked; DisableControls applies the same rule again
    // on unlock.
    connect(
        cbDeletePieces, &QCheckBox::toggled, this, [this](bool checked) { cbTrash->setEnabled(checked); });
    connect(btnNotify, &QPushButton::clicked, this, [this] { PrefsWindow::ShowPrefsWindow(this); });

    // Runs.
    connect(btnSplit, &QPushButton::clicked, this, &MainWindow::btnSplit_Action);
    connect(btnJoin, &QPushButton::clicked, this, &MainWindow::btnJoin_Action);
    // One slot stops whichever run is going, from either pane's Stop button.
    for (const Pane* pane : {&m_split, &m_join})
        connect(pane->stop, &QPushButton::clicked, this, &MainWindow::StopRun);

    // Size feedback.
    connect(edSize, &QLineEdit::textChanged, this, [this] { CalcSplitSize(); });
    connect(pmSize, &QComboBox::currentIndexChanged, this, [this] { CalcSplitSize(); });
    connect(pmRecovery, &QComboBox::currentIndexChanged, this, [this] { CalcSplitSize(); });

    // Path fields.
    ConnectPane(m_split);
    ConnectPane(m_join);
    // Path fields report their mouse presses themselves; ShowEditMenu keeps only the contextual
    // ones.
    for (PathField* field : {edSplitFile, edJoinFile, edSplitFolder, edJoinFolder})
        connect(field, &PathField::MousePressed, this, [this](QMouseEvent* e) { ShowEditMenu(*e); });
    // Every text field, the size field too, shows the window's Edit menu: on a
    // contextual click, the Menu key and Shift+F10.
    for (QLineEdit* field : {static_cast<QLineEdit*>(edSplitFile), static_cast<QLineEdit*>(edJoinFile),
             static_cast<QLineEdit*>(edSplitFolder), static_cast<QLineEdit*>(edJoinFolder), edSize})
        field->installEventFilter(this);
    // Each reveal button hands over its field's current text as typed and has problems reported to
    // the user.
    connect(PushButton1, &QPushButton::clicked, this,
        [this] { Handover::ShowFileInFinder(edSplitFile->text(), Handover::Report::ToUser); });
    connect(PushButton2, &QPushButton::clicked, this,
        [this] { Handover::ShowFolderInFinder(edSplitFolder->text(), Handover::Report::ToUser); });
    connect(PushButton3, &QPushButton::clicked, this,
        [this] { Handover::ShowFileInFinder(edJoinFile->text(), Handover::Report::ToUser); });
    connect(PushButton4, &QPushButton::clicked, this,
        [this] { Handover::ShowFolderInFinder(edJoinFolder->text(), Handover::Report::ToUser); });

    // Menus.
    for (QAction* action : {EditUndo, EditCut, EditCopy, EditPaste, EditClear, EditSelectAll})
        connect(action, &QAction::triggered, this, [this, action] { EditCommand(action); });
    connect(HelpUserguide, &QAction::triggered, this, [] { Handover::DoHelp(); });
    connect(HelpWebsite, &QAction::triggered, this, [] { Handover::HelpWebsite(); });
    connect(HelpAbout, &QAction::triggered, this, [this] { ShowAboutWindow(this); });
    connect(FileQuit, &QAction::triggered, this, &MainWindow::Quit);
    connect(WindowHide, &QAction::triggered, this, &QWidget::hide);
#if defined(Q_OS_MACOS)
    connect(WindowMinimize, &QAction::triggered, this, &QWidget::hide);
#else
    connect(WindowMinimize, &QAction::triggered, this, &QWidget::showMinimized);
#endif

    // The Edit items follow the focus, the selection, the undo history and the clipboard.
    connect(qApp, &QApplication::focusChanged, this, [this] { UpdateEditItems(); });
    connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this, [this] { UpdateEditItems(); });
    connect(EditMenu, &QMenu::aboutToShow, this, [this] { UpdateEditItems(); });
    for (QLineEdit* field : {static_cast<QLineEdit*>(edSplitFile), static_cast<QLineEdit*>(edJoinFile),
             static_cast<QLineEdit*>(edSplitFolder), static_cast<QLineEdit*>(edJoinFolder), edSize}) {
        connect(field, &QLineEdit::selectionChanged, this, [this] { UpdateEditItems(); });
        connect(field, &QLineEdit::textChanged, this, [this] { UpdateEditItems(); });
    }
    // Sets the items once now, because none of the signals above has fired yet.
    UpdateEditItems();
}

void MainWindow::ConnectPane(const Pane& pane)
{
    // The panes live as long as the window, so the handlers may keep a pointer to them.
    const Pane* p = &pane;
    // Each pane signal leads to a handler that takes the pane. Typed text is checked and dropped
    // items are placed. The same-place box refills the destination, and the two buttons open the
    // choosers.
    connect(pane.file, &QLineEdit::textChanged, this, [this, p] { FileCheck(*p); });
    connect(pane.folder, &QLineEdit::textChanged, this, [this, p] { FolderCheck(p->folder); });
    connect(
        pane.file, &PathField::ItemDropped, this, [this, p](const QString& path) { FileDropped(*p, path); });
    connect(pane.folder, &PathField::ItemDropped, this,
        [this, p](const QString& path) { FolderDropped(*p, path); });
    connect(pane.same, &QCheckBox::toggled, this, [this, p] { DestinationFromFile(*p); });
    connect(pane.chooseFile, &QPushButton::clicked, this, [this, p] { ChooseFile(*p); });
    connect(pane.chooseFolder, &QPushButton::clicked, this, [this, p] { ChooseFolderFor(*p); });
}

void MainWindow::DisableControls(bool disable, QWidget* keep)
{
    // m_controls holds everything Place made, labels and separators too; `keep` is left in
    // whatever state it had.
    for (QWidget* control : std::as_const(m_controls)) {
        if (control != keep)
            control->setEnabled(!disable);
    }
    // A blanket unlock would enable Trash even with Delete off, so the Trash rule is applied again
    // afterwards.
    if (!disable)
        cbTrash->setEnabled(cbDeletePieces->isChecked());
    // The Edit items are not in m_controls; they follow the focused field's enabled state and
    // m_running.
    UpdateEditItems();
}

void MainWindow::DoTitle()
{
    // A status of "42%" gives "42% — " followed by the program name; an empty status gives the
    // name alone.
    setWindowTitle(
        m_runStatus.isEmpty() ? ProgramName() : m_runStatus + QStringLiteral(" \u2014 ") + ProgramName());
}

void MainWindow::SetRunStatus(const QString& status)
{
    m_runStatus = status;
    DoTitle();
}

void MainWindow::changeEvent(QEvent* event)
{
    // Each time the window becomes active the title is set again from m_runStatus; the base
    // handler still runs for every event.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        DoTitle();
    QMainWindow::changeEvent(event);
}

void MainWindow::UpdateEditItems()
{
    // focusWidget is this window's own focus widget, which it keeps while a menu holds the
    // application's focus. For a read-only field with a selection, only Copy and Select All are
    // enabled. While a run goes every item is off, because usable is false.
    auto* field = qobject_cast<QLineEdit*>(focusWidget());
    const bool usable = field && field->isEnabled() && !m_running;
    const bool writable = usable && !field->isReadOnly();
    const bool selection = usable && field->hasSelectedText();
    EditUndo->setEnabled(writable && field->isUndoAvailable());
    EditCut->setEnabled(writable && selection);
    EditCopy->setEnabled(selection);
    // Paste needs only non-empty plain text on the clipboard.
    EditPaste->setEnabled(writable && !QGuiApplication::clipboard()->text().isEmpty());
    EditClear->setEnabled(writable && selection);
    EditSelectAll->setEnabled(usable && !field->text().isEmpty());
}

void MainWindow::EditCommand(QAction* action)
{
    // The field that has the focus in this window (the menu itself may hold the
    // application's focus while it is open).
    auto* field = qobject_cast<QLineEdit*>(focusWidget());
    if (!field)
        return;
    // For Delete, the selection check matters because del without a selection would remove the
    // character after the cursor, so the item then does nothing.
    if (action == EditUndo)
        field->undo();
    else if (action == EditCut)
        field->cut();
    else if (action == EditCopy)
        field->copy();
    else if (action == EditPaste)
        field->paste();
    else if (action == EditClear && field->hasSelectedText())
        field->del(); // deletes the selection only
    else if (action == EditSelectAll)
        field->selectAll();
}

void MainWindow::ShowEditMenu(const QMouseEvent& press)
{
    // The platform's secondary click: a right click; on macOS also a click with the
    // Control key held (which Qt reports as Meta there).
    bool contextual = press.button() == Qt::RightButton;
#if defined(Q_OS_MACOS)
    contextual = contextual || (press.button() == Qt::LeftButton && (press.modifiers() & Qt::MetaModifier));
#endif
    // A press while the menu is already open does not pop it up a second time.
    if (!contextual || EditMenu->isVisible())
        return;
    EditMenu->popup(press.globalPosition().toPoint());
}

void MainWindow::ShowEditMenuFor(QLineEdit* field)
{
    if (EditMenu->isVisible())
        return; // a platform that sends the key and a menu event shows it once
    field->setFocus(Qt::OtherFocusReason); // the Edit items act on the focused field
    // The text cursor's rectangle in field coordinates. The menu opens under it, or at the field's
    // bottom-left corner, (0, height), when the field reports no valid rectangle.
    const QRect cursor = field->inputMethodQuery(Qt::ImCursorRectangle).toRect();
    const QPoint at = cursor.isValid() ? cursor.bottomLeft() : QPoint(0, field->height());
    EditMenu->popup(field->mapToGlobal(at));
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    auto* field = qobject_cast<QLineEdit*>(watched);
    if (!field)
        return QMainWindow::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::KeyPress: {
        const auto* key = static_cast<QKeyEvent*>(event);
        // The keypad flag is dropped so that only real modifiers count: Shift+F10 must have Shift
        // alone, and the Menu key no modifier at all.
        const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
        const bool menuKey = key->key() == Qt::Key_Menu && modifiers == Qt::NoModifier;
        const bool shiftF10 = key->key() == Qt::Key_F10 && modifiers == Qt::ShiftModifier;
        if (!menuKey && !shiftF10)
            break;
        ShowEditMenuFor(field);
        // Returning true consumes the key, so the field does not act on it as well.
        return true;
    }
    case QEvent::ContextMenu:
        // A keyboard request (the Menu key, as some platforms send it) shows the Edit
        // menu at the cursor; a mouse request was answered on the press already
        // (path fields) or is answered here for the size field.
        if (static_cast<QContextMenuEvent*>(event)->reason() != QContextMenuEvent::Mouse)
            ShowEditMenuFor(field);
        else if (field == edSize && !EditMenu->isVisible())
            EditMenu->popup(static_cast<QContextMenuEvent*>(event)->globalPos());
        // Every context-menu event is consumed here, so QLineEdit's own menu never appears in
        // these fields.
        return true;
    default: break;
    }
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::Quit()
{
    // Closing the window runs its close step (once); a run in progress is stopped
    // first and the window closes when it has ended.
    if (!close())
        return;
    // Reached only when the close was accepted: no run was going and the close step has run.
    QCoreApplication::quit();
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    if (m_running) {
        // The run's handler is still on the stack: stop it, and close once it ended.
        m_closeAfterRun = true;
        StopRun();
        // The ignored close leaves the window open, so Quit sees close() return false and does not
        // quit yet.
        event->ignore();
        return;
    }
    // The flag keeps CloseStep to one run for this window, however many close requests arrive.
    if (!m_closeStepDone) {
        m_closeStepDone = true;
        CloseStep();
    }
    event->accept();
}

void MainWindow::RunEnded()
{
    // m_running is cleared first, so the deferred close reaches the close step instead of stopping
    // a run again. The flag is reset so that a later run does not close the window. The zero timer
    // lets the run's handler unwind before the window closes.
    m_running = false;
    if (m_closeAfterRun) {
        m_closeAfterRun = false;
        QTimer::singleShot(0, this, &MainWindow::close);
    }
}
