// The composite constants: initial values of structures (class number 1), STRINGs (2), arrays
// whose elements all have one value (3) and package initialisations (4). A composite keeps
// its element constants by pointer and owns them; element positions are given by
// layoutElements (st_constlayout.h).
//
// Element lists in the persistent forms carry each element's class number before it. A
// reader that meets a class it cannot create stops and sets the section's error to
// FS_SEC_BAD_DATA (failbit on a text stream), so nothing after it is read from the wrong
// place; nesting deeper than kMaxConstNesting is refused the same way.
//
// Thread rules: as every constant, one thread at a time.
#pragma once

#include <utility>
#include <vector>

#include "base/st/stsymtab/st_constval.h"

// Composite constants read from a section nest at most this deep.
inline constexpr int kMaxConstNesting = 512;

// A default constant of class 0..4; null for any other number.
StConstantValPtr makeConstOfClass(LONG constClass);

// The owned element list of a structure constant. Null entries are allowed and end most walks.
class StConstList {
 public:
  StConstList() = default;
  ~StConstList() { clear(); }
  StConstList(const StConstList&) = delete;
  StConstList& operator=(const StConstList&) = delete;

  // Takes the element over (null too).
  void push_back(StConstantValPtr element) { m_items.push_back(element.release()); }
  void clear();
  // Lets go of every element without deleting it (elements owned elsewhere).
  void release() { m_items.clear(); }
  // Puts element at i without deleting the one there; false when i is outside the list.
  bool replace(size_t i, StConstantVal* element) {
    if (i >= m_items.size()) return false;
    m_items[i] = element;
    return true;
  }
  // Appends an element owned elsewhere.
  void pushBorrowed(StConstantVal* element) { m_items.push_back(element); }
  // An empty list borrows all the elements at once (taking the vector, not copying it).
  explicit StConstList(std::vector<StConstantVal*>&& borrowed) : m_items(std::move(borrowed)) {}
  size_t size() const { return m_items.size(); }
  bool empty() const { return m_items.empty(); }
  StConstantVal* operator[](size_t i) const { return m_items[i]; }
  StConstantVal* const* begin() const { return m_items.data(); }
  StConstantVal* const* end() const { return m_items.data() + m_items.size(); }
  // A deep copy (null stays null).
  std::unique_ptr<StConstList> clone() const;

 private:
  std::vector<StConstantVal*> m_items;
};

class StStructConstantVal : public StConstantVal {
 public:
  // No elements, an empty list, invalid type ID.
  StStructConstantVal();
  // Takes the list over (null: no list) and counts the flattened elements.
  StStructConstantVal(StTypeID type, std::unique_ptr<StConstList> elements, bool shared);
  // An empty list; ok is always set to 1.
  StStructConstantVal(StTypeID type, LONG& ok, bool shared);
  StStructConstantVal(const StStructConstantVal& other);
  StStructConstantVal(const StStructConstantVal& other, bool shared);

  LONG getClass() const override { return ST_CONST_STRUCT; }
  StConstantValPtr cloneShared(bool shared) const override;
  StConstantValPtr clone() const override;
  LONG assign(const StConstantVal* other) override;
  bool isZero() const override;
  bool isSingleElement() const override;
  StTypeID getTypeID() const override { return m_type; }
  void setTypeID(StTypeID id) override { m_type = id; }
  StConstantVal* getFirstElement() const override;
  void getNextElement(StConstantVal*& element) const override;
  StConstantVal* getElement(int index) const override;
  StConstElementRange getElementRange() const override;
  LONG getElementCount() const override;
  LONG writeToImage(FsSecData& data, LONG offset) const override;
  void write(FsSecCl& s) const override;
  void write(std::ostream& os) const override;
  void read(FsSecCl& s) override;
  void read(std::istream& is) override;
  void writeValue(FsSecCl& s) const override;
  void readValue(FsSecCl& s) override;
  void printLiteral(std::ostream& os) const override;
  bool isEqual(const StConstantVal* other) const override;
  StConstOrder orderAgainst(const StConstantVal& other) const override;
  void dump(std::ostream& os) const override;

  bool hasList() const { return m_elements != nullptr; }
  // Appends an element (taken over) and counts again; makes the list when there is none.
  void appendElement(StConstantValPtr element);
  // The flattened count as stored (0 unless an element is an array of more than one value).
  LONG getFlatCount() const { return m_flatCount; }
  void recountElements();

 protected:
  StConstList* elementList() const { return m_elements.get(); }
  void setElementList(std::unique_ptr<StConstList> elements) {
    m_elements = std::move(elements);
    recountElements();
  }

 private:
  template <class In>
  void readElements(In& in, bool valueOnly);

  LONG m_flatCount = 0;
  StTypeID m_type = StTypeID::invalid;
  std::unique_ptr<StConstList> m_elements;
};

class StStringConstantVal : public StConstantVal {
 public:
  static constexpr int kMaxLength = 254;

  StStringConstantVal() = default;
  // Text and length byte are stored as given; error is always set to 0.
  StStringConstantVal(const String& text, StTypeID type, BYTE length, LONG& error, bool shared);
  StStringConstantVal(const StStringConstantVal& other);
  StStringConstantVal(const StStringConstantVal& other, bool shared);

  // False (nothing changed) for a text longer than kMaxLength.
  bool setString(const String& text);
  void setCharType(LONG code) { m_charType = code; }

  LONG getClass() const override { return ST_CONST_STRING; }
  StConstantValPtr cloneShared(bool shared) const override;
  StConstantValPtr clone() const override;
  LONG assign(const StConstantVal* other) override;
  bool isZero() const override { return m_text.length() == 0; }
  StTypeID getTypeID() const override { return m_type; }
  void setTypeID(StTypeID id) override { m_type = id; }
  void getString(String& text, BYTE& length) const override;
  LONG getStringLength() const override { return m_length; }
  LONG getCharType() const override { return m_charType; }
  LONG writeToImage(FsSecData& data, LONG offset) const override;
  void write(FsSecCl& s) const override;
  void write(std::ostream& os) const override;
  void read(FsSecCl& s) override;
  void read(std::istream& is) override;
  void writeValue(FsSecCl& s) const override;
  void readValue(FsSecCl& s) override;
  void printLiteral(std::ostream& os) const override;
  bool isEqual(const StConstantVal* other) const override;
  StConstOrder orderAgainst(const StConstantVal& other) const override;
  void dump(std::ostream& os) const override;

 private:
  StTypeID m_type = StTypeID::invalid;
  String m_text;
  BYTE m_length = 0;
  LONG m_charType = 10;  // USINT
};

class StIntArrayConstantVal : public StConstantVal {
 public:
  StIntArrayConstantVal() = default;
  // Takes the element value over; a null value forces the count to 0.
  StIntArrayConstantVal(LONG count, StConstantValPtr element, LONG stride, bool shared);
  StIntArrayConstantVal(const StIntArrayConstantVal& other);
  StIntArrayConstantVal(const StIntArrayConstantVal& other, bool shared);

  LONG getStride() const { return m_stride; }

  LONG getClass() const override { return ST_CONST_INTARRAY; }
  StConstantValPtr cloneShared(bool shared) const override;
  StConstantValPtr clone() const override;
  LONG assign(const StConstantVal* other) override;
  bool isZero() const override;
  StTypeID getTypeID() const override;
  StConstantVal* getFirstElement() const override { return m_element.get(); }
  StConstElementRange getElementRange() const override;
  LONG getElementCount() const override { return m_count; }
  LONG writeToImage(FsSecData& data, LONG offset) const override;
  void write(FsSecCl& s) const override;
  void write(std::ostream& os) const override;
  void read(FsSecCl& s) override;
  void read(std::istream& is) override;
  void writeValue(FsSecCl& s) const override;
  void readValue(FsSecCl& s) override;
  void printLiteral(std::ostream& os) const override;
  bool isEqual(const StConstantVal* other) const override;
  StConstOrder orderAgainst(const StConstantVal& other) const override;
  void dump(std::ostream& os) const override;

 protected:
  // The array fields alone, for the package initialisation.
  bool arrayEqual(const StIntArrayConstantVal& other) const;
  StConstOrder arrayOrder(const StIntArrayConstantVal& other) const;
  void copyArray(const StIntArrayConstantVal& other);

 private:
  template <class In>
  bool readArray(In& in, bool valueOnly);

  void setElement(StConstantValPtr element);

  LONG m_count = 0;
  StConstantValPtr m_element;
  // The element's pointer again, the one-item range that getElementRange hands out.
  StConstantVal* m_elementSlot = nullptr;
  LONG m_stride = 0;
};

class StPckInitConstantVal final : public StIntArrayConstantVal {
 public:
  // The value written by writeValue where the package fields stand.
  static constexpr LONG kValueOnlyMarker = 17;

  StPckInitConstantVal();
  // `count` @MEMADR slots (not shared) with the byte size of @MEMADR as stride.
  StPckInitConstantVal(StTypeID packageType, LONG count, const QVX_VersionStamp& stamp, LONG functionIndex);
  StPckInitConstantVal(const StPckInitConstantVal& other) = default;
  StPckInitConstantVal(const StPckInitConstantVal& other, bool shared);

  LONG getClass() const override { return ST_CONST_PCKINIT; }
  StConstantValPtr cloneShared(bool shared) const override;
  StConstantValPtr clone() const override;
  LONG assign(const StConstantVal* other) override;
  bool isZero() const override { return true; }
  LONG getPackageInit(QVX_VersionStamp& stamp) const override;
  StTypeID getTypeID() const override { return m_packageType; }
  LONG writeToImage(FsSecData& data, LONG offset) const override;
  void write(FsSecCl& s) const override;
  void write(std::ostream& os) const override;
  void read(FsSecCl& s) override;
  void read(std::istream& is) override;
  void writeValue(FsSecCl& s) const override;
  void readValue(FsSecCl& s) override;
  bool isEqual(const StConstantVal* other) const override;
  StConstOrder orderAgainst(const StConstantVal& other) const override;
  void dump(std::ostream& os) const override;

 private:
  StTypeID m_packageType = StTypeID::invalid;
  QVX_VersionStamp m_stamp{};
  LONG m_functionIndex = 0x7FFFFFFF;
};

// Takes the value over: an array of `count` copies of it when count is above 1 and a value is
// present (with the value's shared flag), else the value itself. The owner is left empty.
StConstantValPtr wrapInArray(StConstantValPtr& value, LONG count, LONG stride);
