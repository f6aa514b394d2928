#include "platform/ProgressDialog.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QEventLoop>
#include <QProgressDialog>
#include <QPushButton>

#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

namespace {

int g_delayMs = ProgressDialog::kDelayMs;
std::function<void(QProgressDialog*)> g_shownScript;

constexpr int kSteps = 1000;

// Esc and the window's close box ask what 中止 asks, and close nothing: the dialog stays up
// until its operation has ended.
class ProgressWindow final : public QProgressDialog
{
public:
    using QProgressDialog::QProgressDialog;

    void reject() override { emit canceled(); }

protected:
    void closeEvent(QCloseEvent* event) override
    {
        event->ignore();
        emit canceled();
    }
};

} // namespace

ProgressDialog::ProgressDialog(QWidget* owner, QString text)
    : m_owner(owner), m_text(text), m_ownText(std::move(text))
{
    m_clock.start();
    m_sincePump.start();
}

ProgressDialog::~ProgressDialog()
{
    delete m_dialog;
}

bool ProgressDialog::step(std::uint64_t done, std::uint64_t total)
{
    const int value =
        total == 0 ? 0 : static_cast<int>(std::min<std::uint64_t>(done, total) * kSteps / total);
    if (!m_dialog) {
        if (m_clock.elapsed() < g_delayMs) {
            // Not shown yet: the windows still repaint and timers run, but a click or key
            // waits until the operation is over (or the dialog is up and takes it).
            if (m_sincePump.elapsed() >= kPumpMs) {
                QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
                m_sincePump.restart();
            }
            return true;
        }
        makeDialog(value);
    } else if (m_sincePump.elapsed() >= kPumpMs) {
        m_dialog->setValue(value);
        QCoreApplication::processEvents();
        m_sincePump.restart();
    }
    // Once pressed, 中止 stays pressed; the steps that follow (the operation undoing what it
    // did) still let the dialog repaint.
    m_cancelled = m_stopPressed;
    return !m_stopPressed;
}

void ProgressDialog::makeDialog(int value)
{
    auto* dialog = new ProgressWindow(m_text, QStringLiteral("中止"), 0, kSteps, m_owner);
    m_dialog = dialog;
    m_stopButton = dialog->findChild<QPushButton*>();
    // 中止 is answered here, not by the dialog, which would hide itself at once.
    // (The dialog connects them by name, which only a disconnection by name undoes.)
    QObject::disconnect(dialog, SIGNAL(canceled()), dialog, SLOT(cancel()));
    QObject::connect(dialog, &QProgressDialog::canceled, dialog, [this] { stopPressed(); });
    dialog->setWindowTitle(QStringLiteral("Velmora"));
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->setAutoClose(false);
    dialog->setAutoReset(false);
    dialog->setMinimumDuration(0);
    dialog->setValue(value);
    refresh();
    dialog->show();
    m_shown = true;
    QCoreApplication::processEvents();
    m_sincePump.start();
    if (g_shownScript)
        g_shownScript(dialog);
}

void ProgressDialog::stopPressed()
{
    if (!m_stoppable || m_stopPressed)
        return;
    m_stopPressed = true;
    refresh();
}

void ProgressDialog::pastReturn()
{
    if (!m_stoppable)
        return;
    m_stoppable = false;
    refresh();
}

void ProgressDialog::refresh()
{
    if (!m_dialog)
        return;
    static const QString stopping = QStringLiteral("中止しています…");
    const QString& shown = m_stoppable && m_stopPressed ? stopping : m_text;
    if (m_dialog->labelText() != shown)
        m_dialog->setLabelText(shown);
    m_stopButton->setEnabled(m_stoppable && !m_stopPressed);
}

void ProgressDialog::setText(const QString& text)
{
    if (text == m_text)
        return;
    m_text = text;
    refresh();
}

std::function<bool(std::uint64_t, std::uint64_t)> ProgressDialog::function()
{
    return [this](std::uint64_t done, std::uint64_t total) { return step(done, total); };
}

// What the work beside the window and the window tell each other, under `mutex`.
struct ProgressDialog::Beside
{
    using Clock = std::chrono::steady_clock;

    explicit Beside(Clock::time_point dialogDue) : due(dialogDue) {}

    // The work's side of Report.
    bool report(const Progress& now)
    {
        std::unique_lock lock(mutex);
        last = now;
        pastReturn = pastReturn || (!now.stoppable && !stopTaken);
        if (!dialogUp && Clock::now() >= due) {
            waitingForDialog = true;
            changed.notify_all();
            changed.wait(lock, [&] { return dialogUp || stopAsked; });
            waitingForDialog = false;
        }
        stopTaken = stopTaken || (stopAsked && !pastReturn);
        return !stopTaken;
    }

    void run(const std::function<void(const Report&)>& work)
    {
        try {
            work([this](const Progress& now) { return report(now); });
        } catch (...) {
            thrown = std::current_exception();
        }
        const std::lock_guard lock(mutex);
        ended = true;
        changed.notify_all();
    }

    void askStop()
    {
        const std::lock_guard lock(mutex);
        stopAsked = true;
        changed.notify_all();
    }

    const Clock::time_point due; // when the dialog is due, on the dialog's own clock
    std::mutex mutex;
    std::condition_variable changed;
    Progress last;                 // what the work reported last
    bool pastReturn = false;       // it said it can no longer stop, before a stop was taken
    bool waitingForDialog = false; // it waits until the dialog is up
    bool dialogUp = false;         // the dialog is up, or never to come
    bool stopAsked = false;        // 中止 was pressed, or this thread failed
    bool stopTaken = false;        // the work was told to stop
    bool ended = false;
    std::exception_ptr thrown;
};

void ProgressDialog::runBeside(const std::function<void(const Report&)>& work)
{
    // Due on the same millisecond count as m_clock: whichever thread sees the time first, the
    // other agrees.
    Beside beside(Beside::Clock::now() +
                  std::chrono::milliseconds(std::max<qint64>(0, g_delayMs - m_clock.elapsed())));
    beside.dialogUp = m_dialog != nullptr;
    beside.stopAsked = m_stopPressed;
    std::thread worker([&] { beside.run(work); });
    struct StopAndJoin
    {
        Beside& beside;
        std::thread& worker;
        ~StopAndJoin()
        {
            beside.askStop(); // taken only if this thread failed before the work ended
            worker.join();
        }
    };
    {
        const StopAndJoin joined{beside, worker};
        pumpBeside(beside);
    }
    m_cancelled = beside.stopTaken;
    setText(m_ownText);
    if (beside.thrown)
        std::rethrow_exception(beside.thrown);
}

void ProgressDialog::pumpBeside(Beside& beside)
{
    std::unique_lock lock(beside.mutex);
    for (;;) {
        beside.changed.wait_for(lock, std::chrono::milliseconds(kPumpMs),
                                [&] { return beside.ended || beside.waitingForDialog; });
        if (beside.ended)
            return;
        const Progress last = beside.last;
        const bool pastReturnSeen = beside.pastReturn;
        lock.unlock();
        if (pastReturnSeen)
            pastReturn();
        setText(last.text ? *last.text : m_ownText);
        const bool goOn = step(last.done, last.total);
        lock.lock();
        beside.stopAsked = beside.stopAsked || !goOn;
        // Up, or not to come: a stopped operation shows nothing more.
        beside.dialogUp = m_dialog != nullptr || beside.stopAsked;
        if (beside.dialogUp)
            beside.changed.notify_all();
    }
}

void ProgressDialog::setDelayForTesting(int ms)
{
    g_delayMs = ms < 0 ? kDelayMs : ms;
}

void ProgressDialog::setShownScript(std::function<void(QProgressDialog*)> script)
{
    g_shownScript = std::move(script);
}
