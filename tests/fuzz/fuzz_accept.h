// A reader's word that it took the input as well-formed: called by a fuzz entry when its
// reader accepted the input (read it without an error). The seed check uses it to prove that
// every seed meant to be well-formed reaches past the reader's first refusal; seeds meant to
// be refused are named so (fuzzSeedMeantRefused).
#pragma once

void fuzzAccepted();
