#include "app/ErrorLog.h"
