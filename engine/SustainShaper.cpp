#include "SustainShaper.h"
