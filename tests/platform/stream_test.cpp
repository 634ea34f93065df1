// Streams: memory streams on global blocks and streams of compound files, which share the
// IStream contract (positions, sizes, copies, clones).
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>

#include "platform/storage.h"
#include "storage_test_util.h"

using namespace storage_test;

namespace {

// Seek takes its offset as a signed union, so li(-5) can move back from the end, while sizes and
// counts go through the unsigned uli below.
LARGE_INTEGER li(LONGLONG v) {
  LARGE_INTEGER r;
  r.QuadPart = v;
  return r;
}
ULARGE_INTEGER uli(ULONGLONG v) {
  ULARGE_INTEGER r;
  r.QuadPart = v;
  return r;
}

// Both kinds of stream, each with whatever keeps it alive.
struct Maker {
  const char* name;
  // The memory stream needs no storage and leaves the first argument empty. The tests declare the
  // storage before the stream, so the stream is destroyed first.
  std::function<void(Ref<IStorage>*, Ref<IStream>*)> make;
};
const std::array kMakers{
    Maker{"memory stream",
          [](Ref<IStorage>*, Ref<IStream>* s) { ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, s->out()), S_OK); }},
    Maker{"compound-file stream",
          [](Ref<IStorage>* keep, Ref<IStream>* s) {
            // A null name asks for a temporary file, which STGM_DELETEONRELEASE removes once the
            // storage is released, so no run leaves a file behind.
            ASSERT_EQ(StgCreateDocfile(nullptr, kRW | STGM_CREATE | STGM_DELETEONRELEASE, 0, keep->out()), S_OK);
            ASSERT_EQ((*keep)->CreateStream(u"s", kRW, 0, 0, s->out()), S_OK);
          }},
};

TEST(StreamContract, SeekReadWriteAndSize) {
  for (const auto& m : kMakers) {
    SCOPED_TRACE(m.name);
    Ref<IStorage> keep;
    Ref<IStream> s;
    m.make(&keep, &s);
    ULONG n = 0;
    ASSERT_EQ(s->Write("hello world", 11, &n), S_OK);
    EXPECT_EQ(n, 11u);
    ULARGE_INTEGER pos{};
    // Five back from the end at 11 gives position 6, where "world" starts.
    ASSERT_EQ(s->Seek(li(-5), STREAM_SEEK_END, &pos), S_OK);
    EXPECT_EQ(pos.QuadPart, 6u);
    char buf[16] = {};
    // 16 bytes are asked for and 5 are left: a short read is still S_OK, so only n tells how much
    // of buf is valid.
    ASSERT_EQ(s->Read(buf, sizeof buf, &n), S_OK);
    EXPECT_EQ(std::string(buf, n), "world");
    ASSERT_EQ(s->Read(buf, sizeof buf, &n), S_OK) << "reading at the end is no error";
    EXPECT_EQ(n, 0u);
    // The position is 11 after the reads. A target before the start fails whether it is given
    // directly (-1) or reached from the position (11 - 100 = -89), and so does an origin that does
    // not exist (7).
    EXPECT_EQ(s->Seek(li(-1), STREAM_SEEK_SET, &pos), STG_E_INVALIDFUNCTION);
    EXPECT_EQ(s->Seek(li(-100), STREAM_SEEK_CUR, nullptr), STG_E_INVALIDFUNCTION);
    EXPECT_EQ(s->Seek(li(0), 7, nullptr), STG_E_INVALIDFUNCTION);
    ASSERT_EQ(s->Seek(li(0), STREAM_SEEK_CUR, &pos), S_OK);
    EXPECT_EQ(pos.QuadPart, 11u) << "a failed seek leaves the position";
    // Writing past the end fills the gap with zeros.
    ASSERT_EQ(s->Seek(li(13), STREAM_SEEK_SET, nullptr), S_OK);
    // The seek went two bytes past the end at 11; this write at 13 brings the size to 14, with
    // bytes 11 and 12 as the gap.
    ASSERT_EQ(s->Write("!", 1, &n), S_OK);
    STATSTG st{};
    ASSERT_EQ(s->Stat(&st, STATFLAG_NONAME), S_OK);
    EXPECT_EQ(st.cbSize.QuadPart, 14u);
    EXPECT_EQ(st.type, static_cast<DWORD>(STGTY_STREAM));
    EXPECT_EQ(st.pwcsName, nullptr);
    EXPECT_EQ(st.mtime.dwLowDateTime | st.ctime.dwLowDateTime, 0u);
    ASSERT_EQ(s->Seek(li(11), STREAM_SEEK_SET, nullptr), S_OK);
    ASSERT_EQ(s->Read(buf, 3, &n), S_OK);
    // The length 3 is spelled out because a string built from the bare literal would end at its
    // leading zero.
    EXPECT_EQ(std::string(buf, n), std::string("\0\0!", 3));
    // Cuts the size from 14 to 5 while the position stays at 14, now beyond the end; the seek from
    // the end below then reports the new size.
    ASSERT_EQ(s->SetSize(uli(5)), S_OK);
    ASSERT_EQ(s->Seek(li(0), STREAM_SEEK_CUR, &pos), S_OK);
    EXPECT_EQ(pos.QuadPart, 14u) << "SetSize keeps the position";
    ASSERT_EQ(s->Seek(li(0), STREAM_SEEK_END, &pos), S_OK);
    EXPECT_EQ(pos.QuadPart, 5u);
    // 2^32 is the first size that 32 bits cannot hold, and both kinds of stream must refuse it.
    EXPECT_EQ(s->SetSize(uli(0x100000000ull)), STG_E_MEDIUMFULL);
    EXPECT_EQ(s->LockRegion(uli(0), uli(1), LOCK_WRITE), STG_E_INVALIDFUNCTION);
    EXPECT_EQ(s->Read(nullptr, 1, &n), STG_E_INVALIDPOINTER);
    EXPECT_EQ(s->Commit(STGC_DEFAULT), S_OK);
  }
}

TEST(StreamContract, CopyToAndCloneShareBytesNotPositions) {
  for (const auto& m : kMakers) {
    SCOPED_TRACE(m.name);
    Ref<IStorage> keep;
    Ref<IStream> s;
    m.make(&keep, &s);
    std::string data(3 << 20, '\0');
    // 7 is odd, so the pattern runs through all 256 byte values before it repeats; a block lost,
    // or copied from an offset that is not a multiple of 256 away, changes the result.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7);
    ULONG n;
    ASSERT_EQ(s->Write(data.data(), static_cast<ULONG>(data.size()), &n), S_OK);
    // Starting at 1 shows that CopyTo copies from the current position and not from the start,
    // hence size - 1 below.
    ASSERT_EQ(s->Seek(li(1), STREAM_SEEK_SET, nullptr), S_OK);
    Ref<IStream> target;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, target.out()), S_OK);
    ULARGE_INTEGER read{}, written{};
    // The count is far larger than what is left, so the copy must stop at the end of the source
    // and report the bytes it really moved.
    ASSERT_EQ(s->CopyTo(target.get(), uli(~0ull), &read, &written), S_OK);
    EXPECT_EQ(read.QuadPart, data.size() - 1);
    EXPECT_EQ(written.QuadPart, data.size() - 1);
    HGLOBAL h;
    ASSERT_EQ(GetHGlobalFromStream(target.get(), &h), S_OK);
    ASSERT_EQ(GlobalSize(h), data.size() - 1);
    EXPECT_EQ(std::string(static_cast<const char*>(GlobalLock(h)), data.size() - 1), data.substr(1));
    GlobalUnlock(h);

    ASSERT_EQ(s->Seek(li(2), STREAM_SEEK_SET, nullptr), S_OK);
    Ref<IStream> clone;
    ASSERT_EQ(s->Clone(clone.out()), S_OK);
    ULARGE_INTEGER pos{};
    ASSERT_EQ(clone->Seek(li(0), STREAM_SEEK_CUR, &pos), S_OK);
    EXPECT_EQ(pos.QuadPart, 2u) << "a clone starts at the original's position";
    // The clone writes at 2 and 3 and moves to 4, while the original still stands at 2 and so
    // reads these same two bytes.
    ASSERT_EQ(clone->Write("AB", 2, &n), S_OK);
    char buf[2];
    ASSERT_EQ(s->Read(buf, 2, &n), S_OK);
    EXPECT_EQ(std::string(buf, 2), "AB") << "the bytes are shared";
    // Still 4 and not 6: the read through the original has not moved the clone.
    ASSERT_EQ(clone->Seek(li(0), STREAM_SEEK_CUR, &pos), S_OK);
    EXPECT_EQ(pos.QuadPart, 4u);
  }
}

TEST(StreamOnHGlobal, StartsWithTheBlockAndKeepsItWhenAsked) {
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 4);
  ASSERT_NE(h, nullptr);
  std::memcpy(GlobalLock(h), "abcd", 4);
  GlobalUnlock(h);
  {
    Ref<IStream> s;
    // FALSE leaves the block with the caller, who must free it after the stream is gone.
    ASSERT_EQ(CreateStreamOnHGlobal(h, FALSE, s.out()), S_OK);
    char buf[8];
    ULONG n;
    ASSERT_EQ(s->Read(buf, sizeof buf, &n), S_OK);
    EXPECT_EQ(std::string(buf, n), "abcd");
    // The read left the position at 4, the end of the block, so this write appends and grows the
    // block from 4 to 6 bytes; the handle must stay the same although the memory behind it may
    // move.
    ASSERT_EQ(s->Write("ef", 2, &n), S_OK);
    HGLOBAL same;
    ASSERT_EQ(GetHGlobalFromStream(s.get(), &same), S_OK);
    EXPECT_EQ(same, h);
    Ref<IStorage> stg;
    ASSERT_EQ(StgCreateDocfile(nullptr, kRW | STGM_CREATE | STGM_DELETEONRELEASE, 0, stg.out()), S_OK);
    Ref<IStream> other;
    ASSERT_EQ(stg->CreateStream(u"x", kRW, 0, 0, other.out()), S_OK);
    // A compound file's stream has no global block to give. The variable still holds h from the
    // call above, so the null check proves that the failing call cleared it.
    EXPECT_EQ(GetHGlobalFromStream(other.get(), &same), E_INVALIDARG);
    EXPECT_EQ(same, nullptr);
  }
  EXPECT_EQ(GlobalSize(h), 6u) << "the block outlives the stream";
  EXPECT_EQ(std::string(static_cast<const char*>(GlobalLock(h)), 6), "abcdef");
  GlobalUnlock(h);
  // GlobalFree answers null on success.
  EXPECT_EQ(GlobalFree(h), nullptr);
}

TEST(StreamOnHGlobal, StatAnswersAsAMemoryStream) {
  Ref<IStream> s;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, s.out()), S_OK);
  EXPECT_EQ(s->Stat(nullptr, STATFLAG_DEFAULT), STG_E_INVALIDPOINTER);
  STATSTG st{};
  ASSERT_EQ(s->Stat(&st, STATFLAG_DEFAULT), S_OK);
  EXPECT_EQ(st.pwcsName, nullptr);
  EXPECT_EQ(st.type, static_cast<DWORD>(STGTY_STREAM));
  EXPECT_EQ(st.ctime.dwLowDateTime | st.ctime.dwHighDateTime, 0u) << "memory streams report no times";
  EXPECT_EQ(s->Commit(STGC_DEFAULT), S_OK);
  EXPECT_EQ(s->Revert(), S_OK);
}

}  // namespace
