/*
 * Blanks the title the window system shows for a window whose Qt title is empty. On X11 it
 * overwrites two window properties over Qt's own connection, and on Windows it sets the native
 * text; elsewhere it does nothing. A later title change by Qt is not tracked.
 */
#include "platform/NativeWindow.h"

#include <QGuiApplication>
#include <QWidget>

#ifdef VELMORA_HAVE_XCB
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#endif

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace NativeWindow {

#ifdef VELMORA_HAVE_XCB
namespace {

// Waits for the server's reply and creates the atom if it does not exist yet; a failed request
// gives XCB_ATOM_NONE. The caller of xcb owns the reply, hence the free().
xcb_atom_t atom(xcb_connection_t* connection, const char* name)
{
    const xcb_intern_atom_cookie_t cookie =
        xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    const xcb_atom_t found = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return found;
}

} // namespace
#endif

void showEmptyTitle(QWidget* window)
{
#ifdef VELMORA_HAVE_XCB
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !window->windowTitle().isEmpty())
        return;
    xcb_connection_t* connection = x11->connection();
    if (!connection) // a platform without an X server (offscreen) still answers as X11
        return;
    const auto id = static_cast<xcb_window_t>(window->winId());
    // Qt wrote the application's name into the EWMH names; WM_NAME it left empty already.
    for (const char* name : {"_NET_WM_NAME", "_NET_WM_ICON_NAME"}) {
        const xcb_atom_t property = atom(connection, name);
        // Zero elements leave the property in place with an empty value.
        if (property != xcb_atom_t(XCB_ATOM_NONE))
            xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, property,
                                atom(connection, "UTF8_STRING"), 8, 0, nullptr);
    }
    // xcb buffers requests; this sends them now.
    xcb_flush(connection);
#elif defined(Q_OS_WIN)
    if (window->windowTitle().isEmpty())
        ::SetWindowTextW(reinterpret_cast<HWND>(window->winId()), L"");
#else
    (void)window;
#endif
}

} // namespace NativeWindow
