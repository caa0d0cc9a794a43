// How the client tells the host window about a request: message 1372 with
// the code as wParam and the caller's value as lParam, sent synchronously.
// The sink is a seam: tests record the notifications instead.
#pragma once

#include <cstdint>

namespace wirelet {

using NotifySink = void (*)(std::uintptr_t window, unsigned code, std::intptr_t value);

void Notify(std::uintptr_t window, unsigned code, std::intptr_t value);
// nullptr restores the platform's sink (SendMessage on Windows; nothing
// elsewhere).
void SetNotifySink(NotifySink sink);

// Platform part.
NotifySink PlatformNotifySink();

}  // namespace wirelet
