// The generated classes of version 2.1 under the names their traces and dumps carry.
#pragma once

#include "gen/tem/tem_bf_factory.h"
#include "gen/tem/tem_types.h"

using CTem_v2_1BfInst = CTemBfInst<TemV2_1>;
using CTem_v2_1BfInst27 = CTemBfInstN<TemV2_1, 27>;
using CTem_v2_1BfInst30 = CTemBfInstN<TemV2_1, 30>;
using CTem_v2_1BfInst41 = CTemBfInstN<TemV2_1, 41>;
using CTem_v2_1BfInst52 = CTemBfInstN<TemV2_1, 52>;
using CTem_v2_1BfInst61 = CTemBfInstN<TemV2_1, 61>;
using CTem_v2_1BfInst69 = CTemBfInstN<TemV2_1, 69>;
using CTem_v2_1BfInst72 = CTemBfInstN<TemV2_1, 72>;
using CTem_v2_1BfInst80 = CTemBfInstN<TemV2_1, 80>;
using CTem_v2_1BfInst90 = CTemBfInstN<TemV2_1, 90>;
using CTem_v2_1BfInst93 = CTemBfInstN<TemV2_1, 93>;
using CTem_v2_1BfInst99 = CTemBfInstN<TemV2_1, 99>;
using CTem_v2_1BfInst105 = CTemBfInstN<TemV2_1, 105>;
using CTem_v2_1BfInst114 = CTemBfInstN<TemV2_1, 114>;
using CTem_v2_1BfInst125 = CTemBfInstN<TemV2_1, 125>;
using CTem_v2_1BfInst132 = CTemBfInstN<TemV2_1, 132>;
using CTem_v2_1BfInst143 = CTemBfInstN<TemV2_1, 143>;
using CTem_v2_1BfInst146 = CTemBfInstN<TemV2_1, 146>;
using CTem_v2_1BfInst155 = CTemBfInstN<TemV2_1, 155>;
using CTem_v2_1BfInst163 = CTemBfInstN<TemV2_1, 163>;
using CTem_v2_1BfInst172 = CTemBfInstN<TemV2_1, 172>;
using CTem_v2_1BfInst176 = CTemBfInstN<TemV2_1, 176>;
using CTem_v2_1BfInst180 = CTemBfInstN<TemV2_1, 180>;
using CTem_v2_1BfInst184 = CTemBfInstN<TemV2_1, 184>;
using CTem_v2_1BfInst186 = CTemBfInstN<TemV2_1, 186>;
using CTem_v2_1BfInst193 = CTemBfInstN<TemV2_1, 193>;
using CTem_v2_1BfInst196 = CTemBfInstN<TemV2_1, 196>;
using CTem_v2_1BfInst206 = CTemBfInstN<TemV2_1, 206>;
using CTem_v2_1BfInst212 = CTemBfInstN<TemV2_1, 212>;
using CTem_v2_1BfInst217 = CTemBfInstN<TemV2_1, 217>;
using CTem_v2_1BfInst228 = CTemBfInstN<TemV2_1, 228>;
using CTem_v2_1BfInst237 = CTemBfInstN<TemV2_1, 237>;
using CTem_v2_1BfInst241 = CTemBfInstN<TemV2_1, 241>;
using CTem_v2_1BfInst264 = CTemBfInstN<TemV2_1, 264>;
