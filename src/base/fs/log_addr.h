// CLogAddr: the logical address of an object on the device, two signed 16-bit parts that
// the host assigns to each instance (-1 when unset). Messages print it as "%d.%d"; text
// streams hold the two numbers separated by a blank.
//
// It lives beside the section stream rather than in co because its section form needs
// FsSecCl, and co is below base/fs.
//
// A plain value; no locks.
#pragma once

#include <iosfwd>

#include "base/fs/fs_defs.h"
#include "platform/types.h"

class CLogAddr {
 public:
  CLogAddr() = default;
  CLogAddr(SHORT first, SHORT second) : m_first(first), m_second(second) {}

  void reset() {
    m_first = -1;
    m_second = -1;
  }
  // Each part truncated to 16 bits.
  void set(LONG first, LONG second) {
    m_first = static_cast<SHORT>(first);
    m_second = static_cast<SHORT>(second);
  }
  void get(SHORT& first, SHORT& second) const {
    first = m_first;
    second = m_second;
  }
  SHORT getFirst() const { return m_first; }
  SHORT getSecond() const { return m_second; }
  bool isFirstSet() const { return m_first != -1; }
  bool isValid() const { return m_first != -1 && m_second != -1; }

  bool operator==(const CLogAddr& other) const = default;

 private:
  SHORT m_first = -1;
  SHORT m_second = -1;
};

// "first second" as decimal numbers.
std::ostream& operator<<(std::ostream& os, const CLogAddr& addr);
std::istream& operator>>(std::istream& is, CLogAddr& addr);
// The first part, the text " ", the second part. The reader skips that blank in the binary
// encoding too (the text encoding's number reader consumes it anyway).
FsSecCl& operator<<(FsSecCl& s, const CLogAddr& addr);
FsSecCl& operator>>(FsSecCl& s, CLogAddr& addr);
