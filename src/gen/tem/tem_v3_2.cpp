// Version 3.2: its instance data part, implementation part and its generated structure classes.
#include "gen/tem/tem_v3_2.h"

#include "gen/tem/tem_inst_frame.h"

// Here fillIOList feeds the I/O list: a PWM channel of 803 gives bit 803 - 800 = 3, while 808
// gives 8, above 7, and is traced and skipped.
template class CTOTemImplBase<TemV3_2>;
// getIOList clears the implementation part's list before and after each fill, so repeated calls do
// not accumulate entries, and the caller's list is replaced only on success.
template class CTOTemInstBase<TemV3_2>;
// A null type lookup in createBfInst skips these classes without a trace and makes the container's
// default instance.
template class CTemBfInstN<TemV3_2, 27>;
template class CTemBfInstN<TemV3_2, 30>;
template class CTemBfInstN<TemV3_2, 41>;
template class CTemBfInstN<TemV3_2, 52>;
template class CTemBfInstN<TemV3_2, 61>;
template class CTemBfInstN<TemV3_2, 69>;
template class CTemBfInstN<TemV3_2, 72>;
template class CTemBfInstN<TemV3_2, 80>;
template class CTemBfInstN<TemV3_2, 90>;
template class CTemBfInstN<TemV3_2, 93>;
template class CTemBfInstN<TemV3_2, 99>;
template class CTemBfInstN<TemV3_2, 105>;
template class CTemBfInstN<TemV3_2, 114>;
template class CTemBfInstN<TemV3_2, 125>;
template class CTemBfInstN<TemV3_2, 132>;
template class CTemBfInstN<TemV3_2, 143>;
template class CTemBfInstN<TemV3_2, 146>;
template class CTemBfInstN<TemV3_2, 155>;
template class CTemBfInstN<TemV3_2, 163>;
template class CTemBfInstN<TemV3_2, 172>;
template class CTemBfInstN<TemV3_2, 176>;
template class CTemBfInstN<TemV3_2, 180>;
template class CTemBfInstN<TemV3_2, 184>;
template class CTemBfInstN<TemV3_2, 186>;
template class CTemBfInstN<TemV3_2, 193>;
template class CTemBfInstN<TemV3_2, 196>;
template class CTemBfInstN<TemV3_2, 206>;
template class CTemBfInstN<TemV3_2, 212>;
template class CTemBfInstN<TemV3_2, 217>;
template class CTemBfInstN<TemV3_2, 228>;
template class CTemBfInstN<TemV3_2, 237>;
template class CTemBfInstN<TemV3_2, 241>;
template class CTemBfInstN<TemV3_2, 264>;
