/*
 * Runs four threads against one shared memory object and inspects the bytes after all have joined.
 * The lock bytes test gives each thread its own range, so lost writes show as wrong letters there.
 * The stream test lets the threads share one seek position, so the size and each record reveal
 * overlaps.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "base/fs/fs_mem.h"
#include "platform/com_ptr.h"

// Memory lock bytes and streams are free-threaded: concurrent writers of disjoint ranges and
// concurrent appenders never lose or mix bytes.
TEST(FsMemThreads, ConcurrentWritersOfOneLockBytes) {
  CComPtr<ILockBytes> b;
  ASSERT_EQ(FsLockBytes::create(&b.p), S_OK);
  constexpr int kThreads = 4;
  constexpr ULONG kChunk = 5000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop goes on changing it, while b outlives the threads
    // through the joins below.
    threads.emplace_back([&, t] {
      std::string data(kChunk, static_cast<char>('A' + t));
      for (ULONG at = 0; at < kChunk; at += 100) {
        ULARGE_INTEGER off;
        // Thread 2 with at = 300 writes at 2 * 5000 + 300 = 10300, so no two threads touch the
        // same byte.
        off.QuadPart = ULONGLONG{static_cast<ULONG>(t)} * kChunk + at;
        ULONG n = 0;
        b->WriteAt(off, data.data() + at, 100, &n);
      }
    });
  }
  for (auto& th : threads) th.join();
  std::string all(kThreads * kChunk, '\0');
  ULONG n = 0;
  ULARGE_INTEGER zero{};
  ASSERT_EQ(b->ReadAt(zero, all.data(), static_cast<ULONG>(all.size()), &n), S_OK);
  ASSERT_EQ(n, all.size());
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(all.substr(t * kChunk, kChunk), std::string(kChunk, static_cast<char>('A' + t)));
}

TEST(FsMemThreads, ConcurrentAppendersOfOneStream) {
  CComPtr<IStream> s;
  ASSERT_EQ(FsStream::create(&s.p), S_OK);
  constexpr int kThreads = 4;
  constexpr int kWrites = 500;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      char record[8];
      for (int i = 0; i < 8; ++i) record[i] = static_cast<char>('a' + t);
      for (int i = 0; i < kWrites; ++i) {
        ULONG n = 0;
        s->Write(record, 8, &n);  // each write lands whole at the shared position
      }
    });
  }
  for (auto& th : threads) th.join();
  STATSTG st{};
  s->Stat(&st, STATFLAG_NONAME);
  // 4 * 500 * 8 = 16000 bytes; two appends landing on the same position would leave fewer.
  ASSERT_EQ(st.cbSize.QuadPart, ULONGLONG{kThreads} * kWrites * 8);
  LARGE_INTEGER zero{};
  s->Seek(zero, STREAM_SEEK_SET, nullptr);
  std::string all(static_cast<size_t>(st.cbSize.QuadPart), '\0');
  ULONG n = 0;
  s->Read(all.data(), static_cast<ULONG>(all.size()), &n);
  // The order of the threads is not fixed, so a record is compared with its own first letter only.
  for (size_t r = 0; r < all.size(); r += 8) EXPECT_EQ(all.substr(r, 8), std::string(8, all[r])) << r;
}
