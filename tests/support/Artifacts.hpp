#pragma once

#include <QString>

namespace clipvane::testing {

// The folder the suites save their screenshots in for a person to look at: build/test/artifacts
// beside the suites' folders (found from the running test program, so no build path is compiled
// into a source), or $CLIPVANE_ARTIFACT_DIR when set. Made when missing.
QString artifactsDir();
// artifactsDir()/name.png
QString artifactPath(const QString& name);

}  // namespace clipvane::testing
