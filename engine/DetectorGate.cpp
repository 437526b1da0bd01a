#include "DetectorGate.h"
