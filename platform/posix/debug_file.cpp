#include "platform/debug_file.h"
