#include "platform/ProgressDialog.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QProgressDialog>

namespace {

int g_delayMs = ProgressDialog::kDelayMs;
std::function<void(QProgressDialog*)> g_shownScript;

constexpr int kSteps = 1000;

} // namespace

ProgressDialog::ProgressDialog(QWidget* owner, QString text)
    : m_owner(owner), m_text(std::move(text))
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
    if (m_cancelled)
        return false;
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
        m_dialog = new QProgressDialog(m_text, QStringLiteral("中止"), 0, kSteps, m_owner);
        m_dialog->setWindowTitle(QStringLiteral("Velmora"));
        m_dialog->setWindowModality(Qt::ApplicationModal);
        m_dialog->setAutoClose(false);
        m_dialog->setAutoReset(false);
        m_dialog->setMinimumDuration(0);
        m_dialog->setValue(value);
        m_dialog->show();
        m_shown = true;
        QCoreApplication::processEvents();
        m_sincePump.start();
        if (g_shownScript)
            g_shownScript(m_dialog);
    } else if (m_sincePump.elapsed() >= kPumpMs) {
        m_dialog->setValue(value);
        QCoreApplication::processEvents();
        m_sincePump.restart();
    }
    m_cancelled = m_dialog->wasCanceled();
    return !m_cancelled;
}

void ProgressDialog::setText(const QString& text)
{
    if (text == m_text)
        return;
    m_text = text;
    if (m_dialog)
        m_dialog->setLabelText(m_text);
}

std::function<bool(std::uint64_t, std::uint64_t)> ProgressDialog::function()
{
    return [this](std::uint64_t done, std::uint64_t total) { return step(done, total); };
}

void ProgressDialog::setDelayForTesting(int ms)
{
    g_delayMs = ms < 0 ? kDelayMs : ms;
}

void ProgressDialog::setShownScript(std::function<void(QProgressDialog*)> script)
{
    g_shownScript = std::move(script);
}
