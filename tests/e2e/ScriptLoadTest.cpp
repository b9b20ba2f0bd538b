// PHP requests hold no thread: with every engine busy and many PHP requests waiting for one, CGI
// programs and static files are answered at once, and every PHP request is answered in the end.

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/ConsoleProgram.h"
#include "support/TestSupport.h"

TEST(ScriptLoad, PHPRequestsWaitingForAnEngineHoldNoWorker) {
    TempDirectory root;
    root.write("static.txt", "static");
    root.write("hello.sh", "printf 'Content-Type: text/plain\\n\\ncgi'\n");
    // Waits until the test lets it go (at most about 25 s).
    root.write("wait.php", "<?php file_put_contents(__DIR__ . '/started.txt', \"x\\n\", FILE_APPEND | LOCK_EX);\n"
                           "for ($i = 0; $i < 2500 && !file_exists(__DIR__ . '/go'); $i++) usleep(10000); echo 'done';");
    Program program(consoleArguments(root.path()));
    unsigned port = program.waitForPort();
    ASSERT_NE(port, 0u);
    // Far more than engines (8) and workers (15) together.
    constexpr int REQUESTS = 40;
    std::atomic<int> answered{0};
    std::vector<std::string> answers(REQUESTS);
    std::vector<std::thread> clients;
    for (int i = 0; i < REQUESTS; ++i)
        clients.emplace_back([&, i] {
            answers[i] = httpExchange(port, "GET /wait.php?n=" + std::to_string(i) + " HTTP/1.1\r\nHost: h\r\n\r\n");
            ++answered;
        });
    // Every engine runs a script that waits; the other requests wait for an engine.
    ASSERT_TRUE(eventually([&] { return readFile(root.file("started.txt")).size() >= 2 * 8; }));
    EXPECT_EQ(responseBody(httpExchange(port, "GET /hello.sh HTTP/1.1\r\n\r\n")), "cgi");
    EXPECT_EQ(responseBody(httpExchange(port, "GET /static.txt HTTP/1.1\r\n\r\n")), "static");
    EXPECT_EQ(answered.load(), 0) << "a PHP request ended before it was let go";
    std::ofstream(root.file("go")) << "go";
    for (std::thread& client : clients) client.join();
    for (int i = 0; i < REQUESTS; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(statusLineOf(answers[i]), "HTTP/1.1 200 OK");
        EXPECT_EQ(responseBody(answers[i]), "done");
    }
    EXPECT_EQ(program.stop(SIGTERM), 0) << program.errors();
}
