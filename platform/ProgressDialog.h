#pragma once

#include <QPointer>
#include <QString>

#include <QElapsedTimer>

#include <cstdint>
#include <functional>

class QProgressDialog;
class QPushButton;
class QWidget;

// The progress of a long operation: a modal dialog with a text, a bar and "中止". It appears only
// when the operation is still running after kDelayMs; a short operation shows nothing and costs
// a clock reading per step. Each step, at most every kPumpMs, lets the windows repaint: before
// the dialog appears with input held back (a click or key waits for the end or for the
// dialog), afterwards with the dialog modal, so that no other window takes input meanwhile.
// The operation either runs on the user-interface thread and calls step() now and then, or
// runs beside it through runBeside(), which keeps the windows alive however long the
// operation goes without a step. Closed when the object ends.
//
// 中止 (the button, Esc, the dialog's close box, a screen reader's press) is taken once: the
// dialog then says that the operation stops, and the button is disabled. An operation that has
// passed the point where it could still stop says so (runBeside); from then on 中止 is disabled
// and refused, and the dialog shows the operation's own text for that.
class ProgressDialog
{
public:
    static constexpr int kDelayMs = 500;
    static constexpr int kPumpMs = 20;

    ProgressDialog(QWidget* owner, QString text);
    ~ProgressDialog();
    ProgressDialog(const ProgressDialog&) = delete;
    ProgressDialog& operator=(const ProgressDialog&) = delete;

    // Tells how far the operation is: `done` of `total`. Returns false once the user has
    // pressed 中止; the operation then stops and undoes what it did.
    bool step(std::uint64_t done, std::uint64_t total);
    // Shows `text` from now on (at once if the dialog is up).
    void setText(const QString& text);
    // step() as a function object.
    std::function<bool(std::uint64_t, std::uint64_t)> function();

    // Where an operation running beside the windows is.
    struct Progress
    {
        std::uint64_t done = 0;
        std::uint64_t total = 0;
        // Shown under the bar; the dialog's own text when null. It must outlive the operation.
        const QString* text = nullptr;
        // False once the operation can no longer stop and leave things as they were: it will
        // go on to its end, and 中止 is disabled from then on.
        bool stoppable = true;
    };
    // Told where the operation is; false when it is to stop, from the first report after 中止
    // on. A report that is not stoppable, unless a stop was taken before, makes every later
    // report true: a 中止 pressed too late is not passed on. Thread-safe; it costs a lock and a
    // clock reading.
    using Report = std::function<bool(const Progress&)>;
    // Runs `work` on a thread of its own and returns when it has returned (rethrowing what it
    // threw). Meanwhile this thread shows what `work` last reported and lets the windows
    // repaint at least every kPumpMs, as step() does, also after 中止 while the work undoes
    // itself. When the dialog is due to appear, the work's next report waits until it is up:
    // the dialog first shows where the work is, and a 中止 pressed then is always in time.
    // Should this thread fail (a dialog it cannot make), the work is asked to stop and waited
    // for. `work` must touch no widget; the windows must take no command meanwhile that could
    // change what it reads.
    void runBeside(const std::function<void(const Report&)>& work);

    const QString& text() const { return m_text; }
    bool wasShown() const { return m_shown; }
    // The operation was told to stop.
    bool wasCancelled() const { return m_cancelled; }

    // Test side. The delay before the dialog appears (kDelayMs unless set; negative restores
    // it), and a script run each time a dialog has just appeared, with the dialog.
    static void setDelayForTesting(int ms);
    static void setShownScript(std::function<void(QProgressDialog*)> script);

private:
    struct Beside;

    void makeDialog(int value);
    void stopPressed();
    void pastReturn();
    // Puts the text and the state of 中止 on the dialog.
    void refresh();
    // runBeside's one wait loop: until the work has ended, shows what it reports.
    void pumpBeside(Beside& beside);

    QPointer<QWidget> m_owner;
    QString m_text;
    QString m_ownText; // the text it was made with
    QElapsedTimer m_clock;
    QElapsedTimer m_sincePump;
    QProgressDialog* m_dialog = nullptr;
    QPushButton* m_stopButton = nullptr;
    bool m_shown = false;
    bool m_stopPressed = false; // 中止 was taken
    bool m_stoppable = true;    // the operation has not passed its point of no return
    bool m_cancelled = false;
};
