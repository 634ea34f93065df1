// Test seam of the task-memory allocator: lets a test make one CoTaskMemAlloc fail, to check that a
// caller out of memory frees what it had and reports it. Not for production use.
#pragma once

// On the calling thread, the allocation after the next `successes` ones fails (returns null); a
// negative count ends the injection. Other threads are not affected.
void PlatformTaskMemFailAfter(int successes);

// Task-memory blocks allocated and freed in the process so far (all threads): a test compares
// them before and after a call to see that every block handed out was freed. A failed
// allocation and the freeing of a null pointer do not count.
struct PlatformTaskMemCounts {
  long long allocated = 0;
  long long freed = 0;
};
PlatformTaskMemCounts PlatformTaskMemCount();
