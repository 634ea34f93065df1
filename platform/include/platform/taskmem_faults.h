// Test seam of the task-memory allocator: lets a test make one CoTaskMemAlloc fail, to check that a
// caller out of memory frees what it had and reports it. Not for production use.
#pragma once

// On the calling thread, the allocation after the next `successes` ones fails (returns null); a
// negative count ends the injection. Other threads are not affected.
void PlatformTaskMemFailAfter(int successes);
