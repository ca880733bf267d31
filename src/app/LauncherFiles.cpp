#include "app/LauncherFiles.h"
