// Version 3.0: its instance data part, implementation part and its generated structure classes.
#include "gen/tem/tem_v3_0.h"

#include "gen/tem/tem_inst_frame.h"

// Explicit instantiation compiles every member, so fillIOList and addBinaryOutput must compile for
// TemV3_0 too, although getIOList gives an empty list in this version.
template class CTOTemImplBase<TemV3_0>;
// The instance part passes itself to its implementation part as a non-owned container, so getVal
// reads the tree of the very instance that owns it.
template class CTOTemInstBase<TemV3_0>;
// createBfInst hands an id with a generated class to temMakeGenerated; an id without one falls
// back to the plain container instance, with an error trace unless it is a known plain structure.
template class CTemBfInstN<TemV3_0, 27>;
template class CTemBfInstN<TemV3_0, 30>;
template class CTemBfInstN<TemV3_0, 41>;
template class CTemBfInstN<TemV3_0, 52>;
template class CTemBfInstN<TemV3_0, 61>;
template class CTemBfInstN<TemV3_0, 69>;
template class CTemBfInstN<TemV3_0, 72>;
template class CTemBfInstN<TemV3_0, 80>;
template class CTemBfInstN<TemV3_0, 90>;
template class CTemBfInstN<TemV3_0, 93>;
template class CTemBfInstN<TemV3_0, 99>;
template class CTemBfInstN<TemV3_0, 105>;
template class CTemBfInstN<TemV3_0, 114>;
template class CTemBfInstN<TemV3_0, 125>;
template class CTemBfInstN<TemV3_0, 132>;
template class CTemBfInstN<TemV3_0, 143>;
template class CTemBfInstN<TemV3_0, 146>;
template class CTemBfInstN<TemV3_0, 155>;
template class CTemBfInstN<TemV3_0, 163>;
template class CTemBfInstN<TemV3_0, 172>;
template class CTemBfInstN<TemV3_0, 176>;
template class CTemBfInstN<TemV3_0, 180>;
template class CTemBfInstN<TemV3_0, 184>;
template class CTemBfInstN<TemV3_0, 186>;
template class CTemBfInstN<TemV3_0, 193>;
template class CTemBfInstN<TemV3_0, 196>;
template class CTemBfInstN<TemV3_0, 206>;
template class CTemBfInstN<TemV3_0, 212>;
template class CTemBfInstN<TemV3_0, 217>;
template class CTemBfInstN<TemV3_0, 228>;
template class CTemBfInstN<TemV3_0, 237>;
template class CTemBfInstN<TemV3_0, 241>;
template class CTemBfInstN<TemV3_0, 264>;
