/*
 * Defines the constant maps from a file key to a relative path, one map for each version folder. A
 * map copies its pairs, so its array must stand above it in the file. Code that runs during
 * another file's static initialisation cannot count on the maps being filled.
 */
#include "bo/bo/to_tem_files.h"

#include <iterator>
#include <utility>

using FilePair = std::pair<const std::uint32_t, String>;

// Each map is built from its own pair array; arrays and maps are built in version order.
static const FilePair g_filesV2_1[] = {{kTypeDescriptionFile, "V2.1\\j6bo0btx.qrd"}, {kResourceLibrary, "V2.1\\j6bo0baa.dll"}};
// A const object would be local to this file; the extern declaration in the header makes it
// visible to others.
const TOTemFileMap mapTOTemFiles_V2_1(std::begin(g_filesV2_1), std::end(g_filesV2_1));

static const FilePair g_filesV3_0[] = {{kTypeDescriptionFile, "V3.0\\j6bo0btx.qrd"}, {kResourceLibrary, "V3.0\\j6bo0baa.dll"}};
const TOTemFileMap mapTOTemFiles_V3_0(std::begin(g_filesV3_0), std::end(g_filesV3_0));

static const FilePair g_filesV3_1[] = {{kTypeDescriptionFile, "V3.1\\j6bo0btx.qrd"}, {kResourceLibrary, "V3.1\\j6bo0baa.dll"}};
const TOTemFileMap mapTOTemFiles_V3_1(std::begin(g_filesV3_1), std::end(g_filesV3_1));

static const FilePair g_filesV3_2[] = {{kTypeDescriptionFile, "V3.2\\j6bo0btx.qrd"}, {kResourceLibrary, "V3.2\\j6bo0baa.dll"}};
const TOTemFileMap mapTOTemFiles_V3_2(std::begin(g_filesV3_2), std::end(g_filesV3_2));
