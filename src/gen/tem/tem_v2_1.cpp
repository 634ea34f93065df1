// Version 2.1: its instance data part, implementation part and its generated structure classes.
#include "gen/tem/tem_v2_1.h"

#include "gen/tem/tem_inst_frame.h"

// tem_types.h declares this instantiation extern, so sources that use the class link to the
// members emitted here; without this line getVal and fillIOList would stay unresolved for TemV2_1.
template class CTOTemImplBase<TemV2_1>;
// The member bodies come from tem_inst_frame.h, which must be included above.
template class CTOTemInstBase<TemV2_1>;
// The number is the structure class id that createBfInst reads from the type's SID, not from the
// instance id; each number yields a distinct class, aliased in tem_v2_1.h.
template class CTemBfInstN<TemV2_1, 27>;
template class CTemBfInstN<TemV2_1, 30>;
template class CTemBfInstN<TemV2_1, 41>;
template class CTemBfInstN<TemV2_1, 52>;
template class CTemBfInstN<TemV2_1, 61>;
template class CTemBfInstN<TemV2_1, 69>;
template class CTemBfInstN<TemV2_1, 72>;
template class CTemBfInstN<TemV2_1, 80>;
template class CTemBfInstN<TemV2_1, 90>;
template class CTemBfInstN<TemV2_1, 93>;
template class CTemBfInstN<TemV2_1, 99>;
template class CTemBfInstN<TemV2_1, 105>;
template class CTemBfInstN<TemV2_1, 114>;
template class CTemBfInstN<TemV2_1, 125>;
template class CTemBfInstN<TemV2_1, 132>;
template class CTemBfInstN<TemV2_1, 143>;
template class CTemBfInstN<TemV2_1, 146>;
template class CTemBfInstN<TemV2_1, 155>;
template class CTemBfInstN<TemV2_1, 163>;
template class CTemBfInstN<TemV2_1, 172>;
template class CTemBfInstN<TemV2_1, 176>;
template class CTemBfInstN<TemV2_1, 180>;
template class CTemBfInstN<TemV2_1, 184>;
template class CTemBfInstN<TemV2_1, 186>;
template class CTemBfInstN<TemV2_1, 193>;
template class CTemBfInstN<TemV2_1, 196>;
template class CTemBfInstN<TemV2_1, 206>;
template class CTemBfInstN<TemV2_1, 212>;
template class CTemBfInstN<TemV2_1, 217>;
template class CTemBfInstN<TemV2_1, 228>;
template class CTemBfInstN<TemV2_1, 237>;
template class CTemBfInstN<TemV2_1, 241>;
template class CTemBfInstN<TemV2_1, 264>;
