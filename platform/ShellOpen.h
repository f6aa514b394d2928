#pragma once

#include <QString>

#include <optional>
#include <string>

class QWidget;

// Windows only: hands a file path or a web address (the ANSI code page's bytes) to the shell with
// the verb "open", as a double-click in the file manager would, owned by `owner`'s window.
// Returns at once; nothing when the shell took it, else the reason in Japanese.
std::optional<QString> shellOpen(QWidget* owner, const std::string& pathOrUrl);
