// The framework's static regular expressions (normal syntax, case-sensitive), built by the
// module's static initialisers and destroyed at unload. Used by the symbol checker and the
// parameter checks (white space, numbers, IEC identifiers), the symbol-table queries (dot
// pairs, subscripts), makeConfigDirPath and the frame type's file map (drive letters).
//
// Thread rules: const objects; matching with them is safe from any thread. Code that runs in
// other static initialisers must not use them (their construction order is not defined).
#pragma once

#include <boost/regex.hpp>

extern const boost::regex regexWhite;          // [ \n\t\r\v\f]+, the characters themselves
extern const boost::regex regexAlpha;          // [A-Za-z]+
extern const boost::regex regexInt;            // -?[0-9]+
extern const boost::regex regexUnsigned;       // [0-9]+
extern const boost::regex regexHex;            // [0-9a-fA-F]+
extern const boost::regex regexDouble;         // -?(([0-9]+\.[0-9]*)|([0-9]+)|(\.[0-9]+))([eE][-+][0-9]+)?
extern const boost::regex regexFixed;          // [0-9]+\.[0-9]+
extern const boost::regex regexDotPair;        // \.[0-9]+\.[0-9]+
extern const boost::regex regexIdentifier;     // [A-Za-z_][A-Za-z0-9_]*
extern const boost::regex regexIecIdentifier;  // ((_?[A-Za-z])|(_[0-9]))(_?[A-Za-z0-9])*_?
extern const boost::regex regexSubscript;      // [\[\.]
extern const boost::regex regexDriveLetter;    // ^[a-zA-Z]:
