// The in-memory tag tree of AcX files: compound tags that own their children and data tags
// holding one integer or real value. Content handlers keep the tags of a file in such a tree
// (the message files of acx_msg_file.h); each tag computes its encoded size by the header
// rules of the format and writes itself through a writer object (CAcxWriterBase; no writer is
// part of the framework, which only reads AcX files).
//
// Header forms: 3 bytes for length < 128, id <= 8191 and type <= 7; otherwise 7 bytes for
// length <= 0x7FFFFF, id <= 0x1FFFFF and type < 2048; otherwise the tag cannot be written
// (codes 20 length, 21 id, 22 type).
//
// Also: the byte-order reversal helpers of the format library.
//
// Thread rules: plain data; one thread at a time.
#pragma once

#include <cstdint>
#include <vector>

#include "base/cm/acx_reader.h"

enum AcxSizeError : int {
  ACX_SIZE_LENGTH_TOO_LARGE = 20,
  ACX_SIZE_ID_TOO_LARGE = 21,
  ACX_SIZE_TYPE_TOO_LARGE = 22,
};

// Header bytes for a tag (3 or 7), or 0 with the reason in *error (when given).
std::uint32_t acxTagHeaderSize(std::uint32_t length, std::uint32_t id, std::uint32_t type, int* error = nullptr);
// Encodes the header into out[0..6]; returns its size, or 0 when the tag cannot be written.
std::uint32_t acxEncodeTagHeader(std::uint32_t length, std::uint32_t id, std::uint32_t type, unsigned char out[7]);

// Byte-order reversal (the reader itself does not use them).
std::uint16_t acxSwap16(std::uint16_t v);
std::uint32_t acxSwap32(std::uint32_t v);
std::uint64_t acxSwap64(std::uint64_t v);
float acxSwapFloat(float v);
double acxSwapDouble(double v);

class CAcxTagBase;

// Receives the encoded form of tags.
class CAcxWriterBase {
 public:
  virtual ~CAcxWriterBase() = default;
  virtual bool writeTagHeader(std::uint32_t length, std::uint32_t id, std::uint32_t type) = 0;
  virtual bool writeBytes(const void* data, std::uint32_t length) = 0;
};

class CAcxCompoundSimple;

class CAcxTagBase {
 public:
  CAcxTagBase() = default;
  virtual ~CAcxTagBase() = default;
  CAcxTagBase(const CAcxTagBase&) = delete;
  CAcxTagBase& operator=(const CAcxTagBase&) = delete;

  // Size with header; false when the tag cannot be encoded.
  virtual bool computeSize();
  virtual int getType() const = 0;
  virtual std::uint32_t getPayloadSize() const = 0;
  // -1 for compound tags.
  virtual int getDataCode() const = 0;
  virtual bool write(CAcxWriterBase& writer) const = 0;

  std::uint32_t size() const { return m_size; }
  std::uint32_t tagId() const { return m_tagId; }
  void setTagId(std::uint32_t id) { m_tagId = id; }
  CAcxCompoundSimple* parent() const { return m_parent; }
  void setParent(CAcxCompoundSimple* parent) { m_parent = parent; }

 protected:
  std::uint32_t m_size = 0;
  std::uint32_t m_tagId = 4;
  CAcxCompoundSimple* m_parent = nullptr;
};

class CAcxCompoundSimple : public CAcxTagBase {
 public:
  int getType() const override { return ACX_TYPE_COMPOUND; }
  std::uint32_t getPayloadSize() const override { return m_payloadSize; }
  int getDataCode() const override { return -1; }
  bool write(CAcxWriterBase& writer) const override { return writeStart(writer) && writeEnd(writer); }
  virtual bool writeStart(CAcxWriterBase& writer) const;
  virtual bool writeEnd(CAcxWriterBase& writer) const;
  virtual void setPayloadSize(std::uint32_t size) { m_payloadSize = size; }

 protected:
  std::uint32_t m_payloadSize = 0;
};

class CAcxCompoundTagBase : public CAcxCompoundSimple {
 public:
  // Sums the children's sizes (each must compute) into the payload size first.
  bool computeSize() override;
  // Header, then the children.
  bool write(CAcxWriterBase& writer) const override;

 protected:
  virtual const std::vector<CAcxTagBase*>& children() const = 0;
};

class CAcxCompoundTag : public CAcxCompoundTagBase {
 public:
  explicit CAcxCompoundTag(std::uint32_t id = 4) { m_tagId = id; }
  ~CAcxCompoundTag() override { clear(); }

  // Both take ownership and set the child's parent.
  void pushFront(CAcxTagBase* child);
  void pushBack(CAcxTagBase* child);
  // Cursors: false when there is no (further) child.
  bool first(CAcxTagBase*& child);
  bool next(CAcxTagBase*& child);
  bool last(CAcxTagBase*& child);
  bool previous(CAcxTagBase*& child);
  // Deletes the children.
  void clear();

  std::size_t childCount() const { return m_children.size(); }
  CAcxTagBase* lastChild() const { return m_children.empty() ? nullptr : m_children.back(); }

 protected:
  const std::vector<CAcxTagBase*>& children() const override { return m_children; }

 private:
  std::vector<CAcxTagBase*> m_children;
  std::size_t m_forward = 0;   // index of the next child for `next`
  std::size_t m_backward = 0;  // index + 1 of the next child for `previous`
};

class CAcxLeafTagBase : public CAcxTagBase {
 public:
  // 2 for data codes 1-4, 1 for 5-8, 4 for 9 and 10, 3 for 12, else -1.
  int getType() const override;
  int getDataCode() const override { return m_dataCode; }

 protected:
  int m_dataCode = -1;
};

class CAcxDataTag : public CAcxLeafTagBase {
 public:
  explicit CAcxDataTag(std::uint32_t id = 4) { m_tagId = id; }

  std::uint32_t getPayloadSize() const override;
  bool write(CAcxWriterBase& writer) const override;

  // Setters by width: unsigned forms give codes 5-8, signed forms 1-4.
  void set(std::uint8_t v) { setRaw(ACX_DATA_U8, v); }
  void set(std::int8_t v) { setRaw(ACX_DATA_I8, static_cast<std::uint8_t>(v)); }
  void set(std::uint16_t v) { setRaw(ACX_DATA_U16, v); }
  void set(std::int16_t v) { setRaw(ACX_DATA_I16, static_cast<std::uint16_t>(v)); }
  void set(std::uint32_t v) { setRaw(ACX_DATA_U32, v); }
  void set(std::int32_t v) { setRaw(ACX_DATA_I32, static_cast<std::uint32_t>(v)); }
  void set(std::uint64_t v) { setRaw(ACX_DATA_U64, v); }
  void set(std::int64_t v) { setRaw(ACX_DATA_I64, static_cast<std::uint64_t>(v)); }
  void set(float v);
  void set(double v);
  // Takes a value as the reader delivers it.
  void setData(int dataCode, const CAcxValue& value) {
    m_dataCode = dataCode;
    m_value = value;
  }
  const CAcxValue& getData() const { return m_value; }

 private:
  void setRaw(int code, std::uint64_t bits);

  CAcxValue m_value;
};
