#include "tidewheel/tidewheel.h"
