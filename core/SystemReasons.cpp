/*
 * Turns a system error code into the Japanese sentence a user sees. A constant table pairs codes
 * with texts; japanese() scans it, and reasonFor() builds on that look-up, making a sentence with
 * the number where no row matches, so its result is never empty. The texts are string literals, so
 * the views handed out stay valid as long as the program runs.
 */
#include "core/SystemReasons.h"

#include <cerrno>

namespace systemreasons {

namespace {

struct Row
{
    int code;
    std::string_view text;
};

// Codes a system may lack are guarded one by one; where two names share one value (EAGAIN and
// EWOULDBLOCK, ENOTSUP and EOPNOTSUPP on some systems) the first row answers.
constexpr Row kRows[] = {
    {EACCES, "アクセスが許可されていません。"},
    {EPERM, "この操作は許可されていません。"},
    {ENOENT, "ファイルまたはフォルダがありません。"},
    {ENOTDIR, "パスの途中にフォルダでないものがあります。"},
    {EISDIR, "ファイルではなくフォルダです。"},
    {EEXIST, "同じ名前のものがすでにあります。"},
    {ENOSPC, "ディスクの空きが足りません。"},
#ifdef EDQUOT
    {EDQUOT, "ディスクの使用量の上限（クォータ）を超えます。"},
#endif
    {EROFS, "読み取り専用のディスクです。"},
    {EIO, "読み書きのエラーです。ディスクまたは接続に問題があるかもしれません。"},
    {EMFILE, "このプログラムが開いているファイルが多すぎます。"},
    {ENFILE, "システム全体で開いているファイルが多すぎます。"},
    {ENAMETOOLONG, "名前が長すぎます。"},
#ifdef ELOOP
    {ELOOP, "シンボリックリンクが多すぎるか、輪になっています。"},
#endif
    {EXDEV, "別のディスクへは名前の変更で移せません。"},
    {EBUSY, "使用中です。"},
#ifdef ETXTBSY
    {ETXTBSY, "実行中のプログラムのファイルなので書き込めません。"},
#endif
    {EFBIG, "ファイルが大きすぎます。"},
    {EINVAL, "この名前またはこの操作は使えません。"},
    {ENOMEM, "メモリが足りません。"},
    {EAGAIN, "いまは使えません。しばらくしてからもう一度試してください。"},
#ifdef EWOULDBLOCK
    {EWOULDBLOCK, "いまは使えません。しばらくしてからもう一度試してください。"},
#endif
    {EINTR, "操作が中断されました。"},
#ifdef ESTALE
    {ESTALE, "ネットワーク上のファイルの情報が古くなりました。開き直してください。"},
#endif
    {ENOTEMPTY, "フォルダが空ではありません。"},
    {EMLINK, "リンクが多すぎます。"},
    {ENXIO, "相手の装置がないか、読み手のいないパイプです。"},
    {ENODEV, "この装置では扱えません。"},
#ifdef EOVERFLOW
    {EOVERFLOW, "ファイルの大きさなどが扱える範囲を超えています。"},
#endif
    {ENOSYS, "この機能はこのシステムにはありません。"},
#ifdef ENOTSUP
    {ENOTSUP, "この操作はここではできません。"},
#endif
#ifdef EOPNOTSUPP
    {EOPNOTSUPP, "この操作はここではできません。"},
#endif
#ifdef EILSEQ
    {EILSEQ, "このディスクでは使えない文字が名前にあります。"},
#endif
    {EBADF, "ファイルの扱いに誤りがありました（プログラムの不具合です）。"},
#ifdef ENOLCK
    {ENOLCK, "ファイルのロックが使えません。"},
#endif
#ifdef EDEADLK
    {EDEADLK, "ファイルのロックが互いに待ち合いになります。"},
#endif
#ifdef ETIMEDOUT
    {ETIMEDOUT, "時間内に応答がありませんでした。"},
#endif
#ifdef ENOTCONN
    {ENOTCONN, "ネットワークの接続が切れています。"},
#endif
#ifdef ENOLINK
    {ENOLINK, "ネットワークの接続が切れました。"},
#endif
#ifdef EHOSTDOWN
    {EHOSTDOWN, "ファイルのあるコンピュータが止まっています。"},
#endif
#ifdef EREMOTEIO
    {EREMOTEIO, "ネットワークの向こうで読み書きのエラーが起きました。"},
#endif
#ifdef EUCLEAN
    {EUCLEAN, "ディスクのファイルシステムが壊れています。"},
#endif
#ifdef EBADMSG
    {EBADMSG, "ディスクのデータが壊れています。"},
#endif
    {EPIPE, "書き込む先のパイプが閉じられました。"},
    {ECANCELED, "操作が取り消されました。"},
};

} // namespace

// The header's extern declaration gives this constant external linkage; a const at namespace scope
// would otherwise be visible in this source alone.
const std::string_view kNotARegularFile =
    "通常のファイルではありません（パイプ、装置、ソケットなどです）。";

std::string_view japanese(int code)
{
    if (code == 0)
        return {};
    // The first match wins, so rows with equal codes do no harm, where equal case labels in a
    // switch would not compile.
    for (const Row& row : kRows) {
        if (row.code == code)
            return row.text;
    }
    return {};
}

std::string reasonFor(int code, std::string_view systemText)
{
    // An empty view is the sign for no row. Code 0 takes this way too, since japanese() answers it
    // before the scan: reasonFor(0, {}) gives the sentence with 番号 0.
    const std::string_view text = japanese(code);
    if (!text.empty())
        return std::string(text);
    std::string reason = "システムのエラーです（番号 " + std::to_string(code) + "）。";
    if (!systemText.empty()) {
        // The space comes only with a system text, so an empty one leaves no trailing blank.
        reason += ' ';
        reason += systemText;
    }
    return reason;
}

} // namespace systemreasons
