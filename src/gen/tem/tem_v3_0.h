// The generated classes of version 3.0 under the names their traces and dumps carry.
#pragma once

#include "gen/tem/tem_bf_factory.h"
#include "gen/tem/tem_types.h"

using CTem_v3_0BfInst = CTemBfInst<TemV3_0>;
using CTem_v3_0BfInst27 = CTemBfInstN<TemV3_0, 27>;
using CTem_v3_0BfInst30 = CTemBfInstN<TemV3_0, 30>;
using CTem_v3_0BfInst41 = CTemBfInstN<TemV3_0, 41>;
using CTem_v3_0BfInst52 = CTemBfInstN<TemV3_0, 52>;
using CTem_v3_0BfInst61 = CTemBfInstN<TemV3_0, 61>;
using CTem_v3_0BfInst69 = CTemBfInstN<TemV3_0, 69>;
using CTem_v3_0BfInst72 = CTemBfInstN<TemV3_0, 72>;
using CTem_v3_0BfInst80 = CTemBfInstN<TemV3_0, 80>;
using CTem_v3_0BfInst90 = CTemBfInstN<TemV3_0, 90>;
using CTem_v3_0BfInst93 = CTemBfInstN<TemV3_0, 93>;
using CTem_v3_0BfInst99 = CTemBfInstN<TemV3_0, 99>;
using CTem_v3_0BfInst105 = CTemBfInstN<TemV3_0, 105>;
using CTem_v3_0BfInst114 = CTemBfInstN<TemV3_0, 114>;
using CTem_v3_0BfInst125 = CTemBfInstN<TemV3_0, 125>;
using CTem_v3_0BfInst132 = CTemBfInstN<TemV3_0, 132>;
using CTem_v3_0BfInst143 = CTemBfInstN<TemV3_0, 143>;
using CTem_v3_0BfInst146 = CTemBfInstN<TemV3_0, 146>;
using CTem_v3_0BfInst155 = CTemBfInstN<TemV3_0, 155>;
using CTem_v3_0BfInst163 = CTemBfInstN<TemV3_0, 163>;
using CTem_v3_0BfInst172 = CTemBfInstN<TemV3_0, 172>;
using CTem_v3_0BfInst176 = CTemBfInstN<TemV3_0, 176>;
using CTem_v3_0BfInst180 = CTemBfInstN<TemV3_0, 180>;
using CTem_v3_0BfInst184 = CTemBfInstN<TemV3_0, 184>;
using CTem_v3_0BfInst186 = CTemBfInstN<TemV3_0, 186>;
using CTem_v3_0BfInst193 = CTemBfInstN<TemV3_0, 193>;
using CTem_v3_0BfInst196 = CTemBfInstN<TemV3_0, 196>;
using CTem_v3_0BfInst206 = CTemBfInstN<TemV3_0, 206>;
using CTem_v3_0BfInst212 = CTemBfInstN<TemV3_0, 212>;
using CTem_v3_0BfInst217 = CTemBfInstN<TemV3_0, 217>;
using CTem_v3_0BfInst228 = CTemBfInstN<TemV3_0, 228>;
using CTem_v3_0BfInst237 = CTemBfInstN<TemV3_0, 237>;
using CTem_v3_0BfInst241 = CTemBfInstN<TemV3_0, 241>;
using CTem_v3_0BfInst264 = CTemBfInstN<TemV3_0, 264>;
