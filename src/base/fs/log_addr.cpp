/*
 * Writes and reads a logical address as two numbers with a blank between them, for standard
 * streams and for sections. Both readers change the address only after both parts were read, so a
 * failed read keeps the old one.
 */
#include "base/fs/log_addr.h"

#include <istream>
#include <ostream>

std::ostream& operator<<(std::ostream& os, const CLogAddr& addr) {
  return os << addr.getFirst() << ' ' << addr.getSecond();
}

std::istream& operator>>(std::istream& is, CLogAddr& addr) {
  SHORT first = -1;
  SHORT second = -1;
  if (is >> first >> second) addr.set(first, second);
  return is;
}

FsSecCl& operator<<(FsSecCl& s, const CLogAddr& addr) {
  return s << addr.getFirst() << " " << addr.getSecond();
}

FsSecCl& operator>>(FsSecCl& s, CLogAddr& addr) {
  SHORT first = -1;
  SHORT second = -1;
  s >> first;
  if (s.isBinary() && s.getError() == FS_SEC_OK) s.readChar();  // the blank the writer put
  s >> second;
  if (s.getError() == FS_SEC_OK) addr.set(first, second);
  return s;
}
