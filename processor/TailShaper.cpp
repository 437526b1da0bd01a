#include "TailShaper.h"
