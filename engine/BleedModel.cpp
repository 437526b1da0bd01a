#include "BleedModel.h"
