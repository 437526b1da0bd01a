#include "BandExpander.h"
