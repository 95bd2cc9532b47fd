#include "messages/prefs_window.h"

#include "widgets/fitted_layout.h"
#include "widgets/scaled_font.h"

#include "messages/alert.h"
#include "settings/pref_keys.h"
#include "settings/prefs_file.h"
#include "widgets/accessible_roles.h"
#include "widgets/pictures.h"
#include "widgets/return_key.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>

namespace {

constexpr int kWindowWidth = 458;
constexpr int kWindowHeight = 177;
constexpr int kTestFontPointSize = 11;
constexpr int kTestVolume = 100; // "Test" plays at full volume
constexpr char16_t kEscapeCode = 27; // the key's character code

// The one open instance; empty while the window is closed.
QPointer<PrefsWindow> g_openWindow;

QPushButton* MakeButton(QWidget* parent, const char* name, const QString& caption, const QRect& geometry)
{
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(QLatin1String(name));
    button->setGeometry(geometry);
    // No default button: Return does not press any of them.
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}

QCheckBox* MakeCheckBox(QWidget* parent, const char* name, const QString& caption, const QRect& geometry)
{
    auto* box = new QCheckBox(caption, parent);
    box->setObjectName(QLatin1String(name));
    box->setGeometry(geometry);
    return box;
}

} // namespace

PrefsWindow::PrefsWindow(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("PrefsWindow"));
    setWindowTitle(QStringLiteral("Preferences"));
    setModal(true);
    setFixedSize(kWindowWidth, kWindowHeight);

    cbAlert = MakeCheckBox(
        this, "cbAlert", QStringLiteral("Inform me when split/join has completed"), QRect(20, 14, 358, 20));
    QFont bold = cbAlert->font();
    bold.setBold(true);
    cbAlert->setFont(bold);
    cbAlertDialog = MakeCheckBox(
        this, "cbAlertDialog", QStringLiteral("Show a message dialog"), QRect(48, 37, 181, 20));
    cbAlertSpeak
        = MakeCheckBox(this, "cbAlertSpeak", QStringLiteral("Speak a message out"), QRect(48, 61, 193, 20));
    cbAlertSound = MakeCheckBox(this, "cbAlertSound", QStringLiteral("Play a sound"), QRect(48, 85, 104, 20));

    pmAlertSound = new QComboBox(this);
    pmAlertSound->setObjectName(QStringLiteral("pmAlertSound"));
    pmAlertSound->setGeometry(156, 85, 157, 20);

    btnPlay = MakeButton(this, "btnPlay", QStringLiteral("Test"), QRect(322, 85, 48, 20));
    btnPlay->setFont(ScaledFont(btnPlay->font(), kTestFontPointSize));

    Canvas1 = new QLabel(this);
    Canvas1->setObjectName(QStringLiteral("Canvas1"));
    Canvas1->setGeometry(390, 14, 48, 48);
    Canvas1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Canvas1->setPixmap(close_48());

    btnOK = MakeButton(this, "btnOK", QStringLiteral("OK"), QRect(266, 137, 80, 20));
    btnCancel = MakeButton(this, "btnCancel", QStringLiteral("Cancel"), QRect(358, 137, 80, 20));

    // What a screen reader says for the controls whose caption alone says too little.
    setAccessibleDescription(QStringLiteral("How a finished split or join is announced"));
    pmAlertSound->setAccessibleName(QStringLiteral("Alert sound"));
    NameByAccessibleName(pmAlertSound);
    btnPlay->setAccessibleName(QStringLiteral("Test the alert sound"));
    Canvas1->setAccessibleName(QStringLiteral("Alert picture"));
    btnOK->setAccessibleDescription(QStringLiteral("Keep these settings"));
    btnCancel->setAccessibleDescription(QStringLiteral("Close without changing the settings"));
    // Return does nothing here, on every platform theme: a theme that lets it press the
    // focused button or toggle the focused box would otherwise change a setting.
    SetReturnAction(this, {});

    FitCaptions(this);
    // Centred on the main screen's free area (not over the parent).
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.x() + (area.width() - width()) / 2, area.y() + (area.height() - height()) / 2);
    }

    LoadSettings();

    connect(cbAlert, &QCheckBox::toggled, this, &PrefsWindow::cbAlert_Toggled);
    connect(cbAlertSound, &QCheckBox::toggled, this, &PrefsWindow::cbAlertSound_Toggled);
    connect(btnPlay, &QPushButton::clicked, this, &PrefsWindow::btnPlay_Action);
    connect(btnOK, &QPushButton::clicked, this, &PrefsWindow::btnOK_Action);
    connect(btnCancel, &QPushButton::clicked, this, &PrefsWindow::btnCancel_Action);
}

QStringList PrefsWindow::SoundNames()
{
    return {QStringLiteral("Basso"), QStringLiteral("Blow"), QStringLiteral("Bottle"), QStringLiteral("Frog"),
        QStringLiteral("Funk"), QStringLiteral("Glass"), QStringLiteral("Hero"), QStringLiteral("Morse"),
        QStringLiteral("Ping"), QStringLiteral("Pop"), QStringLiteral("Purr"), QStringLiteral("Sosumi"),
        QStringLiteral("Submarine"), QStringLiteral("Tink")};
}

void PrefsWindow::ShowPrefsWindow(QWidget* parent)
{
    if (g_openWindow) {
        g_openWindow->raise();
        g_openWindow->activateWindow();
        return;
    }
    // Held through a guard: should the parent go away while the window is open, it
    // takes the window with it and there is nothing left to delete here.
    QPointer<PrefsWindow> window = new PrefsWindow(parent);
    g_openWindow = window;
    window->exec();
    delete window.data();
}

void PrefsWindow::LoadSettings()
{
    using namespace PrefKeys;
    cbAlert->setChecked(GetBoolPref(Alert()));
    cbAlertDialog->setChecked(GetBoolPref(AlertDialog()));
    cbAlertSpeak->setChecked(GetBoolPref(AlertSpeak()));
    cbAlertSound->setChecked(GetBoolPref(AlertSound()));

    pmAlertSound->clear();
    QString sound = GetPref(Sound());
    if (sound.isEmpty())
        sound = QStringLiteral("Tink");
    pmAlertSound->addItems(SoundNames());
    // The first row equal to the name, letter case ignored; no row when none is.
    // (Adding rows selects the first one, so "no row" has to be set.)
    pmAlertSound->setCurrentIndex(pmAlertSound->findText(sound, Qt::MatchFixedString));

    ApplyEnablingRule();
}

void PrefsWindow::SaveSettings()
{
    using namespace PrefKeys;
    PutPref(Alert(), BoolText(cbAlert->isChecked()));
    PutPref(AlertDialog(), BoolText(cbAlertDialog->isChecked()));
    PutPref(AlertSpeak(), BoolText(cbAlertSpeak->isChecked()));
    PutPref(AlertSound(), BoolText(cbAlertSound->isChecked()));
    PutPref(Sound(), pmAlertSound->currentIndex() < 0 ? QString() : pmAlertSound->currentText());
}

void PrefsWindow::ApplyEnablingRule()
{
    const bool on = cbAlert->isChecked();
    cbAlertDialog->setEnabled(on);
    cbAlertSpeak->setEnabled(on);
    cbAlertSound->setEnabled(on);
    pmAlertSound->setEnabled(on);
    btnPlay->setEnabled(on);
}

void PrefsWindow::cbAlert_Toggled()
{
    ApplyEnablingRule();
}

void PrefsWindow::cbAlertSound_Toggled()
{
    // "Play a sound" does not govern the pop-up or "Test"; the rule follows cbAlert.
    ApplyEnablingRule();
}

void PrefsWindow::btnPlay_Action()
{
    PlaySound(pmAlertSound->currentIndex() < 0 ? QString() : pmAlertSound->currentText(), kTestVolume);
}

void PrefsWindow::btnOK_Action()
{
    SaveSettings();
    accept();
}

void PrefsWindow::btnCancel_Action()
{
    reject();
}

void PrefsWindow::keyPressEvent(QKeyEvent* event)
{
    const bool escape = event->key() == Qt::Key_Escape
        || (event->text().size() == 1 && event->text().at(0).unicode() == kEscapeCode);
    if (escape) {
        // Closes without saving; the key is handled here.
        event->accept();
        reject();
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // There is no default button: Return and Enter do nothing in this window.
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}
