#include "api/server_request.h"
