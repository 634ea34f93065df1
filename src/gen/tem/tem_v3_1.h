// The generated classes of version 3.1 under the names their traces and dumps carry.
#pragma once

#include "gen/tem/tem_bf_factory.h"
#include "gen/tem/tem_types.h"

using CTem_v3_1BfInst = CTemBfInst<TemV3_1>;
using CTem_v3_1BfInst27 = CTemBfInstN<TemV3_1, 27>;
using CTem_v3_1BfInst30 = CTemBfInstN<TemV3_1, 30>;
using CTem_v3_1BfInst41 = CTemBfInstN<TemV3_1, 41>;
using CTem_v3_1BfInst52 = CTemBfInstN<TemV3_1, 52>;
using CTem_v3_1BfInst61 = CTemBfInstN<TemV3_1, 61>;
using CTem_v3_1BfInst69 = CTemBfInstN<TemV3_1, 69>;
using CTem_v3_1BfInst72 = CTemBfInstN<TemV3_1, 72>;
using CTem_v3_1BfInst80 = CTemBfInstN<TemV3_1, 80>;
using CTem_v3_1BfInst90 = CTemBfInstN<TemV3_1, 90>;
using CTem_v3_1BfInst93 = CTemBfInstN<TemV3_1, 93>;
using CTem_v3_1BfInst99 = CTemBfInstN<TemV3_1, 99>;
using CTem_v3_1BfInst105 = CTemBfInstN<TemV3_1, 105>;
using CTem_v3_1BfInst114 = CTemBfInstN<TemV3_1, 114>;
using CTem_v3_1BfInst125 = CTemBfInstN<TemV3_1, 125>;
using CTem_v3_1BfInst132 = CTemBfInstN<TemV3_1, 132>;
using CTem_v3_1BfInst143 = CTemBfInstN<TemV3_1, 143>;
using CTem_v3_1BfInst146 = CTemBfInstN<TemV3_1, 146>;
using CTem_v3_1BfInst155 = CTemBfInstN<TemV3_1, 155>;
using CTem_v3_1BfInst163 = CTemBfInstN<TemV3_1, 163>;
using CTem_v3_1BfInst172 = CTemBfInstN<TemV3_1, 172>;
using CTem_v3_1BfInst176 = CTemBfInstN<TemV3_1, 176>;
using CTem_v3_1BfInst180 = CTemBfInstN<TemV3_1, 180>;
using CTem_v3_1BfInst184 = CTemBfInstN<TemV3_1, 184>;
using CTem_v3_1BfInst186 = CTemBfInstN<TemV3_1, 186>;
using CTem_v3_1BfInst193 = CTemBfInstN<TemV3_1, 193>;
using CTem_v3_1BfInst196 = CTemBfInstN<TemV3_1, 196>;
using CTem_v3_1BfInst206 = CTemBfInstN<TemV3_1, 206>;
using CTem_v3_1BfInst212 = CTemBfInstN<TemV3_1, 212>;
using CTem_v3_1BfInst217 = CTemBfInstN<TemV3_1, 217>;
using CTem_v3_1BfInst228 = CTemBfInstN<TemV3_1, 228>;
using CTem_v3_1BfInst237 = CTemBfInstN<TemV3_1, 237>;
using CTem_v3_1BfInst241 = CTemBfInstN<TemV3_1, 241>;
using CTem_v3_1BfInst264 = CTemBfInstN<TemV3_1, 264>;
