/*
 * Enters a core test's environment by copying the current globals, changing only their test
 * environment, and installing the copy before moving into `home`.
 */
#include "tests/core/CoreTestEnvironment.h"

#include "launcher/globals/globals.h"
#include "launcher/globals/resources.h"

#include <QDir>

namespace launcher::test {

void enterCoreTestEnvironment(const TempDir& home) {
    registerResources();
    Globals values = globals();
    values.TEST_ENVIRONMENT = TestEnvironment("localhost", std::nullopt, std::nullopt, home.str());
    setGlobalsForTesting(values);
    QDir::setCurrent(QString::fromStdString(home.str()));
}

}  // namespace launcher::test
