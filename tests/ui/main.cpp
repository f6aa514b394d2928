#include "platform/Application.h"

#include <gtest/gtest.h>

// The widgets need one application object for the whole run, created before any test.
int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    Application app(argc, argv);
    Q_INIT_RESOURCE(velmora);
    Application::setFont(Application::windowFont());
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
