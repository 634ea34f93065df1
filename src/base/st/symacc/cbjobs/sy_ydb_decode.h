// IMC_YDBDecode, the callback thread's interface for the back-ends and the host's online
// services, is declared with the host interfaces (hostif/ydb_decode.h).
#pragma once

#include "base/st/symacc/cbjobs/sy_job_entry.h"
#include "hostif/ydb_decode.h"
