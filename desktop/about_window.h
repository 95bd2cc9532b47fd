#pragma once

// The About window: the program's name and version, the copyright line, the maker's
// e-mail address and website as links, and the application icon. One shared instance,
// created by the About command and destroyed when closed.

#include <QDialog>

class QLabel;
class QPushButton;

class AboutWindow : public QDialog {
    Q_OBJECT
public:
    explicit AboutWindow(QWidget* parent = nullptr);

    QLabel* stProgramName;
    QLabel* stVersion;
    QLabel* stCopyright;
    QLabel* stEmail;
    QLabel* stURL;
    QLabel* Canvas1;
    QPushButton* btnOk;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void stEmail_MouseDown();
    void stURL_MouseDown();
    void btnOk_Action();
};

// Shows the About window over parent (window-modal): the open one when there is one,
// else a new one. Returns it; it deletes itself when closed.
AboutWindow* ShowAboutWindow(QWidget* parent);
