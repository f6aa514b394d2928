#pragma once

#include <QPointer>
#include <QString>

#include <QElapsedTimer>

#include <cstdint>
#include <functional>

class QProgressDialog;
class QWidget;

// The progress of a long operation that runs on the user-interface thread: a modal dialog with
// a text, a bar and "中止". It appears only when the operation is still running after kDelayMs;
// a short operation shows nothing and costs a clock reading per step. Each step, at most every
// kPumpMs, lets the windows repaint: before the dialog appears with input held back (a click
// or key waits for the end or for the dialog), afterwards with the dialog modal, so that no
// other window takes input meanwhile. Closed when the object ends.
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

    const QString& text() const { return m_text; }
    bool wasShown() const { return m_shown; }
    bool wasCancelled() const { return m_cancelled; }

    // Test side. The delay before the dialog appears (kDelayMs unless set; negative restores
    // it), and a script run each time a dialog has just appeared, with the dialog.
    static void setDelayForTesting(int ms);
    static void setShownScript(std::function<void(QProgressDialog*)> script);

private:
    QPointer<QWidget> m_owner;
    QString m_text;
    QElapsedTimer m_clock;
    QElapsedTimer m_sincePump;
    QProgressDialog* m_dialog = nullptr;
    bool m_shown = false;
    bool m_cancelled = false;
};
