#pragma once

// Answers the modal windows that a blocking call shows, the way a user would: a timer
// finds QApplication::activeModalWidget() and hands each new window to the next step.
// A time limit closes whatever is left open, so a wrong window fails the test instead
// of hanging it.

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <utility>
#include <vector>

class ModalDriver {
public:
    using Step = std::function<void(QDialog*)>;

    explicit ModalDriver(std::vector<Step> steps = {})
        : m_steps(std::move(steps))
    { }

    // Runs body, answering each modal window it shows with the next step. True when
    // every step was used, no window came beyond them and the time limit held.
    bool Run(const std::function<void()>& body)
    {
        QTimer timer;
        timer.setInterval(kPollMs);
        QObject::connect(&timer, &QTimer::timeout, &timer, [this] { Poll(); });
        m_clock.start();
        timer.start();
        body();
        timer.stop();
        return !m_timedOut && m_unexpected == 0 && m_next == m_steps.size();
    }

    // What went wrong, for the test's message.
    const char* Problem()
    {
        m_problem = QByteArray("windows answered: ") + QByteArray::number(qulonglong(m_next)) + " of "
            + QByteArray::number(qulonglong(m_steps.size())) + ", unexpected windows: "
            + QByteArray::number(m_unexpected) + (m_timedOut ? ", time limit passed" : "");
        return m_problem.constData();
    }

private:
    static constexpr int kPollMs = 10;
    static constexpr qint64 kTimeLimitMs = 10000;

    void Poll()
    {
        if (m_timedOut || m_clock.elapsed() > kTimeLimitMs) {
            m_timedOut = true;
            CloseAll();
            return;
        }
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        // The last step's window counts as answered once it is closed.
        if (m_current && (m_current == dialog || m_current->isVisible()))
            return;
        if (m_next >= m_steps.size()) {
            ++m_unexpected;
            dialog->done(QDialog::Rejected);
            return;
        }
        m_current = dialog;
        m_steps[m_next++](dialog);
    }

    static void CloseAll()
    {
        const QWidgetList windows = QApplication::topLevelWidgets();
        for (QWidget* window : windows) {
            if (auto* dialog = qobject_cast<QDialog*>(window); dialog && dialog->isVisible())
                dialog->done(QDialog::Rejected);
        }
    }

    std::vector<Step> m_steps;
    std::size_t m_next = 0;
    QPointer<QDialog> m_current;
    int m_unexpected = 0;
    bool m_timedOut = false;
    QElapsedTimer m_clock;
    QByteArray m_problem;
};
