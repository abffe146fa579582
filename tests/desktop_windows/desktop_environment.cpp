// The one desktop of this test folder: an X server with openbox.
#include "tests/desktop_windows/desktop_fixture.h"

DESKTOP_ENVIRONMENT(::desktoptest::RealDesktop::Manager::Openbox);
