// An owned kernel handle (event, thread): closed when its holder goes. Move-only.
#pragma once

#include "platform/sync.h"

using CCoHandle = UniqueHandle;
