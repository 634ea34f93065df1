// The generated classes of version 3.2 under the names their traces and dumps carry.
#pragma once

#include "gen/tem/tem_bf_factory.h"
#include "gen/tem/tem_types.h"

using CTem_v3_2BfInst = CTemBfInst<TemV3_2>;
using CTem_v3_2BfInst27 = CTemBfInstN<TemV3_2, 27>;
using CTem_v3_2BfInst30 = CTemBfInstN<TemV3_2, 30>;
using CTem_v3_2BfInst41 = CTemBfInstN<TemV3_2, 41>;
using CTem_v3_2BfInst52 = CTemBfInstN<TemV3_2, 52>;
using CTem_v3_2BfInst61 = CTemBfInstN<TemV3_2, 61>;
using CTem_v3_2BfInst69 = CTemBfInstN<TemV3_2, 69>;
using CTem_v3_2BfInst72 = CTemBfInstN<TemV3_2, 72>;
using CTem_v3_2BfInst80 = CTemBfInstN<TemV3_2, 80>;
using CTem_v3_2BfInst90 = CTemBfInstN<TemV3_2, 90>;
using CTem_v3_2BfInst93 = CTemBfInstN<TemV3_2, 93>;
using CTem_v3_2BfInst99 = CTemBfInstN<TemV3_2, 99>;
using CTem_v3_2BfInst105 = CTemBfInstN<TemV3_2, 105>;
using CTem_v3_2BfInst114 = CTemBfInstN<TemV3_2, 114>;
using CTem_v3_2BfInst125 = CTemBfInstN<TemV3_2, 125>;
using CTem_v3_2BfInst132 = CTemBfInstN<TemV3_2, 132>;
using CTem_v3_2BfInst143 = CTemBfInstN<TemV3_2, 143>;
using CTem_v3_2BfInst146 = CTemBfInstN<TemV3_2, 146>;
using CTem_v3_2BfInst155 = CTemBfInstN<TemV3_2, 155>;
using CTem_v3_2BfInst163 = CTemBfInstN<TemV3_2, 163>;
using CTem_v3_2BfInst172 = CTemBfInstN<TemV3_2, 172>;
using CTem_v3_2BfInst176 = CTemBfInstN<TemV3_2, 176>;
using CTem_v3_2BfInst180 = CTemBfInstN<TemV3_2, 180>;
using CTem_v3_2BfInst184 = CTemBfInstN<TemV3_2, 184>;
using CTem_v3_2BfInst186 = CTemBfInstN<TemV3_2, 186>;
using CTem_v3_2BfInst193 = CTemBfInstN<TemV3_2, 193>;
using CTem_v3_2BfInst196 = CTemBfInstN<TemV3_2, 196>;
using CTem_v3_2BfInst206 = CTemBfInstN<TemV3_2, 206>;
using CTem_v3_2BfInst212 = CTemBfInstN<TemV3_2, 212>;
using CTem_v3_2BfInst217 = CTemBfInstN<TemV3_2, 217>;
using CTem_v3_2BfInst228 = CTemBfInstN<TemV3_2, 228>;
using CTem_v3_2BfInst237 = CTemBfInstN<TemV3_2, 237>;
using CTem_v3_2BfInst241 = CTemBfInstN<TemV3_2, 241>;
using CTem_v3_2BfInst264 = CTemBfInstN<TemV3_2, 264>;
