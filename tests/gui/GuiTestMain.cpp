// The dialog tests need one QApplication; it is made only when tests run, not when they are
// listed.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include <QApplication>

namespace {
class QtEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        application = std::make_unique<QApplication>(argc, argv);
        application->setQuitOnLastWindowClosed(false);
    }
    void TearDown() override { application.reset(); }

private:
    int argc = 1;
    char name[16] = "zorvane_tests";
    char* argv[2] = {name, nullptr};
    std::unique_ptr<QApplication> application;
};
}

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::testing::AddGlobalTestEnvironment(new QtEnvironment);
    return RUN_ALL_TESTS();
}
