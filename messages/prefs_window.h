#pragma once

// The notify options window: how a finished split or join is announced. It shows the
// five alert settings of the preferences file, lets the user try the chosen sound,
// and writes the settings back only on "OK".

#include <QDialog>
#include <QStringList>

class QCheckBox;
class QComboBox;
class QKeyEvent;
class QLabel;
class QPushButton;

class PrefsWindow : public QDialog {
    Q_OBJECT
public:
    // Lays the window out and loads the settings from the preferences file.
    explicit PrefsWindow(QWidget* parent = nullptr);

    // Opens the window modally (the one instance, created now and destroyed when it
    // closes) and returns when the user has closed it.
    static void ShowPrefsWindow(QWidget* parent);

    // The fourteen alert sounds, in the order the pop-up lists them.
    static QStringList SoundNames();

    QCheckBox* cbAlert;
    QCheckBox* cbAlertDialog;
    QCheckBox* cbAlertSpeak;
    QCheckBox* cbAlertSound;
    QComboBox* pmAlertSound;
    QPushButton* btnPlay;
    QLabel* Canvas1;
    QPushButton* btnOK;
    QPushButton* btnCancel;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void LoadSettings();
    void SaveSettings();
    // The dependent controls are enabled exactly when cbAlert is ticked; their
    // values are left as they are.
    void ApplyEnablingRule();

    void cbAlert_Toggled();
    void cbAlertSound_Toggled();
    void btnPlay_Action();
    void btnOK_Action();
    void btnCancel_Action();
};
