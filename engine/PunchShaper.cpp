#include "PunchShaper.h"
