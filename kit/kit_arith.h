// Declarations of this family are added with its implementation.
#pragma once

#include "kit/kit_types.h"
