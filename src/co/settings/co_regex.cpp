/*
 * Defines the shared patterns; only regexDriveLetter is anchored, so for the others the caller's
 * choice of regex_match or regex_search decides whether the whole text must fit.
 */
#include "co/settings/co_regex.h"

const boost::regex regexWhite("[ \n\t\r\v\f]+");
const boost::regex regexAlpha("[A-Za-z]+");
const boost::regex regexInt("-?[0-9]+");
const boost::regex regexUnsigned("[0-9]+");
const boost::regex regexHex("[0-9a-fA-F]+");
const boost::regex regexDouble("-?(([0-9]+\\.[0-9]*)|([0-9]+)|(\\.[0-9]+))([eE][-+][0-9]+)?");
const boost::regex regexFixed("[0-9]+\\.[0-9]+");
const boost::regex regexDotPair("\\.[0-9]+\\.[0-9]+");
const boost::regex regexIdentifier("[A-Za-z_][A-Za-z0-9_]*");
// Matched whole, "_1a" and "a_b_" fit, while "a__b" does not, because each underscore but a final
// one needs a letter or digit after it.
const boost::regex regexIecIdentifier("((_?[A-Za-z])|(_[0-9]))(_?[A-Za-z0-9])*_?");
const boost::regex regexSubscript("[\\[\\.]");
const boost::regex regexDriveLetter("^[a-zA-Z]:");
