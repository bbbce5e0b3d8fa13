// AUTOUIC generates a form's header only where a source of this target includes it; the other
// libraries include these headers through this target's autogen include directory.
#include "ui_login.h"
#include "ui_main.h"
