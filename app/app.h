#pragma once

// The application object: start-up, documents handed to the program, and the reopen
// request of a second launch.

#include "main_window/main_window.h"

#include <QApplication>
#include <QStringList>

class SingleInstance;

class App : public QApplication {
    Q_OBJECT
public:
    App(int& argc, char** argv);
    ~App() override;

    // The start-up after the application object exists: first-run defaults, the main
    // window restored and shown, then the documents named on the command line. When
    // a program runs already, the documents go to it instead and this one must end:
    // HandedOver, or NoAnswer when it did not take them in time (said on stderr).
    enum class StartResult { Running, HandedOver, NoAnswer };
    StartResult Start(const QStringList& documents);

    // The documents of a launch, as DocumentArguments gives them.
    void OpenDocuments(const QStringList& documents);
    // A document handed to the program, at launch or while it runs: to the pane its
    // name asks for, or to the split pane.
    void OpenDocument(const QString& path, DocumentPane pane = DocumentPane::ByName);
    // The reopen request: shows the main window, creating it when it was closed and
    // making it visible when it was hidden.
    void Reopen();

protected:
    bool event(QEvent* event) override;

private:
    // The main window, created when needed; the program ends when it is closed.
    MainWindow* Window();
    void MainWindowGone();
    void HandOver(const QStringList& documents);
    // SIGTERM and SIGINT quit through the window's close step, as the Quit command does.
    void WatchTerminationSignals();
    void QuitCleanly();

    SingleInstance* m_instance = nullptr;
};

// The documents among a command line's arguments, as absolute paths. The option
// SplitOption() stays as it is: the documents after it go to the split pane, whatever
// their names (the file manager's "Split with" action on a NAME.001).
QStringList DocumentArguments(const QStringList& arguments);
QString SplitOption();
