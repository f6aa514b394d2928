/*
 * Opens a path or web address with the Windows shell and turns a failure into text for the user.
 * On failure, shellOpen first looks for a fixed message by result code, then takes Windows's own
 * words from systemWords, decoded by SystemText::decode, and falls back to the bare number when
 * there are none.
 */
#include "platform/ShellOpen.h"

#include "platform/SystemText.h"

#include <QWidget>

#include <windows.h>

#include <shellapi.h>

namespace {

// The system's own words for `error`, in the ANSI code page; empty when it has none.
std::string systemWords(DWORD error)
{
    char* buffer = nullptr;
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the call allocates the text and stores its address in
    // buffer, hence the cast. The text is copied before LocalFree releases it; on failure buffer
    // stays null.
    const DWORD length = ::FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<char*>(&buffer), 0, nullptr);
    std::string text(buffer ? buffer : "", buffer ? length : 0);
    if (buffer)
        ::LocalFree(buffer);
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

} // namespace

std::optional<QString> shellOpen(QWidget* owner, const std::string& pathOrUrl)
{
    const HWND window = owner ? reinterpret_cast<HWND>(owner->window()->winId()) : nullptr;
    ::SetLastError(ERROR_SUCCESS);
    // The result is a number above 32 on success, else an error (ShellExecute's own or Win32's).
    const auto result = reinterpret_cast<INT_PTR>(
        ::ShellExecuteA(window, "open", pathOrUrl.c_str(), nullptr, nullptr, SW_SHOW));
    if (result > 32)
        return std::nullopt;
    switch (result) {
    case SE_ERR_NOASSOC:
    case SE_ERR_ASSOCINCOMPLETE:
        return QStringLiteral("この種類のファイルを開くプログラムが登録されていません。");
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return QStringLiteral("ファイルが見つかりません。");
    case SE_ERR_ACCESSDENIED:
        return QStringLiteral("アクセスが拒否されました。");
    case 0:
    case SE_ERR_OOM:
        return QStringLiteral("メモリが足りません。");
    default:
        break;
    }
    // The last error was cleared before the call, so if it is still zero, the result number is
    // looked up instead.
    const DWORD error = ::GetLastError();
    const std::string words =
        systemWords(error != ERROR_SUCCESS ? error : static_cast<DWORD>(result));
    if (!words.empty())
        return SystemText::decode(words);
    return QStringLiteral("シェルのエラーです（番号 %1）。").arg(result);
}
