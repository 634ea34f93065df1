// The records of a technology object's configuration streams: the header values (Cfg_Header on
// Cfg_Result), the activation bit set (Pch_BitSet) and the device's reply lists of a
// configuration service (Toc_SysServiceReplyExt with CTocErrorElem, Toc_SysServiceReplyExtEnd
// with CTocErrorElem3). Readers check counts against the data left before they allocate.
#pragma once

#include <memory>
#include <vector>

#include "onl/YDBservice/gen_exlist.h"
#include "onl/YDBservice/gen_exstream.h"
#include "platform/types.h"

class Cfg_Result {
 public:
  virtual ~Cfg_Result() = default;
  bool ok() const { return m_ok != 0; }

 protected:
  // Clears the ok flag when the stream failed.
  void check(Gen_ExStream& stream) {
    if (!stream.good()) m_ok = 0;
  }

 private:
  DWORD m_ok = 1;
};

class Cfg_Header : public Cfg_Result {
 public:
  virtual void setValue(LONG value) { m_first = value; }
  void setSecond(LONG value) { m_second = value; }
  LONG first() const { return m_first; }
  LONG second() const { return m_second; }
  void write(Gen_ExStream& stream);
  void read(Gen_ExStream& stream);

 private:
  LONG m_first = 1;
  LONG m_second = 1;
};

class Pch_BitSet {
 public:
  explicit Pch_BitSet(DWORD count = 0) : m_count(count), m_words(wordsFor(count)) {}
  virtual ~Pch_BitSet() = default;

  DWORD count() const { return m_count; }
  bool bit(DWORD n) const { return n < m_count && (m_words[n / 32] >> (n % 32)) & 1; }
  void setBit(DWORD n, bool on);
  void write(Gen_ExStream& stream) const;
  // Fails the stream when the words of the count pass the container's end.
  void read(Gen_ExStream& stream);

 private:
  static size_t wordsFor(DWORD count) { return (static_cast<size_t>(count) + 31) / 32; }

  DWORD m_count;
  std::vector<DWORD> m_words;
};

class CTocErrorElem : public Gen_ExListElem {
 public:
  std::unique_ptr<Gen_ExListElem> clone() const override;
  void read(Gen_ExStream& stream) override;
  void write(Gen_ExStream& stream) const override;

  WORD replyCode = 0;
  WORD parameter = 0;
  WORD index = 0;

 protected:
  void copyTo(CTocErrorElem& other) const;
};

class CTocErrorElem3 : public CTocErrorElem {
 public:
  std::unique_ptr<Gen_ExListElem> clone() const override;
  void read(Gen_ExStream& stream) override;
  void write(Gen_ExStream& stream) const override;

  WORD fourth = 0;
};

// A reply list: servicehandle and reply kind, then the counted elements.
class Toc_ReplyList : public Gen_ExList {
 public:
  void readReplyList(Gen_ExStream& stream);
  DWORD servicehandle() const { return m_servicehandle; }
  SHORT replyKind() const { return m_kind; }

 protected:
  // Makes the element of type E and lets it read itself.
  template <class E>
  static DWORD readAs(Gen_ExStream& stream, std::unique_ptr<Gen_ExListElem>& out) {
    auto elem = std::make_unique<E>();
    elem->read(stream);
    out = std::move(elem);
    return stream.good() ? kOk : kStreamFailed;
  }

 private:
  DWORD m_servicehandle = 0;
  SHORT m_kind = 0;
};

class Toc_SysServiceReplyExt : public Toc_ReplyList {
 public:
  DWORD readElement(Gen_ExStream& stream, std::unique_ptr<Gen_ExListElem>& out) override {
    return readAs<CTocErrorElem>(stream, out);
  }
};

class Toc_SysServiceReplyExtEnd : public Toc_ReplyList {
 public:
  DWORD readElement(Gen_ExStream& stream, std::unique_ptr<Gen_ExListElem>& out) override {
    return readAs<CTocErrorElem3>(stream, out);
  }
};
