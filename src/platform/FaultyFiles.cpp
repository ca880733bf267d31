#include "platform/FaultyFiles.h"
