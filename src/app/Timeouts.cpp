#include "app/Timeouts.h"
