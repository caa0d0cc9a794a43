#include "http_client/notify.h"

namespace wirelet {

// No host window off Windows.
NotifySink PlatformNotifySink() { return nullptr; }

}  // namespace wirelet
