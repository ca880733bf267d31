#include "app/SiteSettings.h"
